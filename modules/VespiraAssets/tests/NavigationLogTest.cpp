/*
 * Tests the navigation log's line format, its rotation and concurrent appends to it. Each line
 * gets a millisecond timestamp, has URLs and password values masked, keeps an embedded newline
 * from splitting it, and ends with a bare LF, which readLines checks in every file it reads. An
 * append to a file that already holds RotationBytes first moves it to the .previous.log name,
 * replacing any older one. In the concurrency test the binary reruns itself twice, running only
 * VespiraNavigationLogChild.Writes, while two parent threads write the same file. Both files are
 * then checked together for torn, doubled or missing lines.
 */
#include "VespiraNavigationLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Its presence in the environment is what makes a run the child writer; the parent sets it to the
// shared log path.
const char* ChildPathVariable = "TARSILON_NAVLOG_CHILD_PATH";
// 4 writers x 900 lines of ~1.3 kB stay below one rotation's worth after the filler's, so the log
// rotates exactly once however the writers interleave, and no line may go.
const int LinesPerWriter = 900;

// An unopenable file gives an empty list with no checks. Splitting "a\nb\n" gives a, b and an
// empty last item, which proves the last line was ended and is then dropped; an empty file gives
// one empty item and so an empty list.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains('\r')) << path.toStdString();
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.last().isEmpty()) << "a line lacks its end in " << path.toStdString();
    lines.removeLast();
    return lines;
}

// Each line is about 1.25 kB (about 30 bytes of prefix, 1200 of padding and the timestamp), so one
// writer adds roughly 1.1 MB.
void writeLines(const QString& path, const QString& writer)
{
    // Long enough that the writers cross the rotation together.
    const QString padding(1200, QLatin1Char('p'));
    for (int i = 0; i < LinesPerWriter; ++i)
        VespiraNavigationLog::appendLine(path, QStringLiteral("test.line writer=%1 n=%2 pad=%3").arg(writer).arg(i).arg(padding));
}

} // namespace

TEST(VespiraNavigationLog, QuotesAndRedacts)
{
    // Quote, backslash, CR, LF and tab each become a backslash escape, and the whole value is
    // wrapped in double quotes.
    EXPECT_EQ(VespiraNavigationLog::quote("a\"b\\c\r\n\td"), "\"a\\\"b\\\\c\\r\\n\\td\"");
    const QString path = VespiraNavigationLog::filePath("vespira-navigation.log");
    ASSERT_TRUE(path.endsWith("/ResourceCenter/vespira-navigation.log")) << path.toStdString();
    VespiraNavigationLog::append("vespira-navigation.log",
                                 "download.url url=https://cdn.example/f.ply?Signature=s3cr3t body password=hunter2\nnext");
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} download\\.url ")
                    .match(lines.first())
                    .hasMatch())
        << lines.first().toStdString();
    // The embedded newline became a space, the whole URL with its query became [URL], and only the
    // value after password= was masked.
    EXPECT_TRUE(lines.first().endsWith("url=[URL] body password=[REDACTED] next")) << lines.first().toStdString();
}

TEST(VespiraNavigationLog, RotatesAtFiveMebibytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("vespira-navigation.log");
    const QString rotated = dir.filePath("vespira-navigation.previous.log");
    QFile old(rotated);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older rotated file\n");
    old.close();
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(QByteArray(VespiraNavigationLog::RotationBytes - 1, 'x'));
    log.close();

    VespiraNavigationLog::appendLine(path, "first.after"); // below the limit before the line
    EXPECT_FALSE(QFileInfo(rotated).size() > 100);
    // The file now holds at least RotationBytes, so this append rotates first: the 19-byte older
    // file is replaced by the full one, and the new file holds only this line.
    VespiraNavigationLog::appendLine(path, "second.after");
    EXPECT_GE(QFileInfo(rotated).size(), VespiraNavigationLog::RotationBytes);
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(" second.after"));
}

// The child side of the two-process test: writes when started by it, skipped otherwise.
TEST(VespiraNavigationLogChild, Writes)
{
    const QString path = qEnvironmentVariable(ChildPathVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "started by TwoThreadsAndTwoProcessesLoseNoLine";
    writeLines(path, qEnvironmentVariable("TARSILON_NAVLOG_CHILD_NAME"));
}

TEST(VespiraNavigationLog, TwoThreadsAndTwoProcessesLoseNoLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("vespira-navigation.log");
    // Just below the limit, so that every writer meets the rotation.
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // 4096 bytes of room is about three 1.25 kB lines, so the limit is crossed within the first
    // few lines written.
    log.write(QByteArray(VespiraNavigationLog::RotationBytes - 4096, 'x') + '\n');
    log.close();

    QList<QProcess*> children;
    for (const char* name : {"p1", "p2"}) {
        auto* child = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(ChildPathVariable, path);
        env.insert("TARSILON_NAVLOG_CHILD_NAME", name);
        child->setProcessEnvironment(env);
        // The child reruns this test binary filtered to the child test, which takes the path and
        // its writer name from the environment.
        child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=VespiraNavigationLogChild.*"});
        children.append(child);
    }
    std::thread t1([&] { writeLines(path, "t1"); });
    std::thread t2([&] { writeLines(path, "t2"); });
    t1.join();
    t2.join();
    for (QProcess* child : children) {
        ASSERT_TRUE(child->waitForFinished(120000));
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
        delete child;
    }

    // Every line is whole, appears once, and none is lost across the rotation.
    QStringList lines = readLines(dir.filePath("vespira-navigation.previous.log")) + readLines(path);
    // Anchored at both ends with exactly 1200 p's, so an interleaved or cut line fails to match.
    const QRegularExpression form("^\\S+ test\\.line writer=(t1|t2|p1|p2) n=(\\d+) pad=p{1200}$");
    QSet<QString> seen;
    QHash<QString, int> lastOfWriter;
    for (const QString& line : lines) {
        // The filler line is skipped in whichever file it ended up.
        if (line == QString(VespiraNavigationLog::RotationBytes - 4096, 'x'))
            continue;
        const QRegularExpressionMatch m = form.match(line);
        ASSERT_TRUE(m.hasMatch()) << "garbled: " << line.left(120).toStdString();
        const QString key = m.captured(1) + "/" + m.captured(2);
        EXPECT_FALSE(seen.contains(key)) << key.toStdString();
        seen.insert(key);
        // Keeps the highest n seen per writer, starting from -1, so a writer with no lines stays
        // below 899.
        lastOfWriter[m.captured(1)] = std::max(lastOfWriter.value(m.captured(1), -1), m.captured(2).toInt());
    }
    // Lines of the current and previous files form, per writer, one unbroken run up to its last line.
    for (const QString& writer : {"t1", "t2", "p1", "p2"}) {
        EXPECT_EQ(lastOfWriter.value(writer), LinesPerWriter - 1) << writer.toStdString();
        int present = 0;
        for (int i = 0; i < LinesPerWriter; ++i)
            present += seen.contains(writer + "/" + QString::number(i));
        EXPECT_EQ(present, LinesPerWriter) << writer.toStdString();
        // With all 900 present this is 0, so the loop below checks every index from 0 to 899.
        const int first = LinesPerWriter - present;
        for (int i = first; i < LinesPerWriter; ++i)
            EXPECT_TRUE(seen.contains(writer + "/" + QString::number(i))) << writer.toStdString() << " line " << i;
    }
}
