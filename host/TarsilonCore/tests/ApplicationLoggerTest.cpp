/*
 * GoogleTest cases drive the logger through Qt's message functions, each with XDG_DATA_HOME
 * pointed at a fresh folder, then read the files back and match every line with regular
 * expressions. They cover record fields and escaping, rollover to a second part, pruning of older
 * runs, the standard-error fallback and redaction. Each test installs and shuts down the logger
 * itself because its state is process-wide.
 */
#include "ApplicationLogger.h"

#include "TestFiles.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcTest, "tarsilon.test")

// Points the per-user data folder at a fresh folder for one test.
class FreshDataHome
{
public:
    // Saves the old XDG_DATA_HOME and puts it back on destruction, so one test's folder does not
    // leak into the next.
    explicit FreshDataHome(const QString& name, bool blocked = false)
        : m_old(qgetenv("XDG_DATA_HOME"))
    {
        QString base = tarsilon::test::tempRoot() + QStringLiteral("/log-") + name;
        // mkpath then fails because one path component is a regular file.
        if (blocked) {
            // The data folder sits under a regular file: no log folder can be made.
            tarsilon::test::writeFile(base, QByteArray());
            base += QStringLiteral("/sub");
        } else {
            QDir().mkpath(base);
        }
        qputenv("XDG_DATA_HOME", base.toLocal8Bit());
        // The folder the tests expect the logger to choose under this data home.
        m_folder = base + QStringLiteral("/Tarsilon/Logs/Application");
    }
    ~FreshDataHome() { qputenv("XDG_DATA_HOME", m_old); }
    QString folder() const { return m_folder; }

private:
    QByteArray m_old;
    QString m_folder;
};

QStringList logFiles(const QString& folder)
{
    // Name order puts part001 before part002.
    return QDir(folder).entryList({QStringLiteral("tarsilon-application-*.log")}, QDir::Files, QDir::Name);
}

QList<QByteArray> linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The final newline leaves an empty last element; dropping it makes the count equal the number
    // of records.
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Matches the millisecond timestamp at the start of every record.
const QString kTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}");

void expectSession(const QByteArray& line, const char* event, int part)
{
    // QString::arg fills the lowest remaining placeholder, so the first call fills %1 to %3, then
    // pid takes %4, part %5 and the build type %6, even though %6 sits earlier in the text.
    const QRegularExpression re(QStringLiteral("^%1 level=INFO record=SESSION event=%2 app=\"Tarsilon\" "
                                               "version=\"1.0.0\" build=%6 qt=%3 pid=%4 part=%5$")
                                    .arg(kTime, QLatin1String(event), QRegularExpression::escape(QLatin1String(qVersion())))
                                    .arg(::getpid())
                                    .arg(part)
                                    .arg(QLatin1String(TARSILON_EXPECTED_BUILD_TYPE)));
    EXPECT_TRUE(re.match(QString::fromUtf8(line)).hasMatch()) << line.constData();
}

// Everything written to stderr while `body` runs.
QByteArray captureStderr(const std::function<void()>& body)
{
    // Redirects descriptor 2 itself, so stdio writes land in the file; flushing before and after
    // keeps buffered text out of the wrong destination.
    const QString path = tarsilon::test::tempRoot() + QStringLiteral("/stderr-capture.txt");
    fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    body();
    fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

TEST(ApplicationLogger, RecordsCarryFieldsEscapingAndSessionRecords)
{
    FreshDataHome home(QStringLiteral("records"));
    ASSERT_TRUE(installApplicationLogger());
    EXPECT_TRUE(installApplicationLogger()) << "a second call reports availability";

    // Dropped before numbering, so the first warning below gets seq=1.
    qDebug("not written");
    qInfo("not written either");
    // Directories are stripped and the line is kept, giving source="Canvas.cpp:42".
    QMessageLogger("/src/deep/Canvas.cpp", 42, "f", "tarsilon.canvas").warning("plain %d", 7);
    QMessageLogger("C:\\src\\Win.cpp", 0, "f").critical("tab\tline\nquote\"back\\slash\x01 del\x7f 中文");
    qCWarning(lcTest) << "categorised";
    // 70000 units exceed the 65536 limit, so the record keeps 65536 and reports 70000.
    const QString huge(70000, QLatin1Char('x'));
    QMessageLogger(nullptr, 0, nullptr).warning("%s", qPrintable(huge));
    shutdownApplicationLogger();
    shutdownApplicationLogger(); // not installed any more: nothing happens

    const QStringList files = logFiles(home.folder());
    ASSERT_EQ(files.size(), 1);
    const QRegularExpression name(QStringLiteral("^tarsilon-application-\\d{8}-\\d{6}-\\d{3}-pid%1-part001\\.log$").arg(::getpid()));
    EXPECT_TRUE(name.match(files.first()).hasMatch()) << files.first().toStdString();

    const QList<QByteArray> lines = linesOf(QDir(home.folder()).filePath(files.first()));
    // Start record, the four warnings and criticals, and the end record.
    ASSERT_EQ(lines.size(), 6);
    expectSession(lines[0], "start", 1);
    const QString head = QStringLiteral("^%1 level=%2 seq=%3 pid=%4 tid=0x[0-9a-f]+ category=");
    auto expectRecord = [&](const QByteArray& line, const char* level, int seq, const QString& rest) {
        const QRegularExpression re(head.arg(kTime, QLatin1String(level)).arg(seq).arg(::getpid()) + rest + QLatin1Char('$'));
        EXPECT_TRUE(re.match(QString::fromUtf8(line)).hasMatch()) << line.left(300).constData();
    };
    expectRecord(lines[1], "WARNING", 1,
                 QRegularExpression::escape(QStringLiteral("\"tarsilon.canvas\" source=\"Canvas.cpp:42\" message=\"plain 7\"")));
    expectRecord(lines[2], "CRITICAL", 2,
                 QRegularExpression::escape(QStringLiteral(
                     "\"default\" source=\"Win.cpp\" message=\"tab\\tline\\nquote\\\"back\\\\slash\\u0001 del\\u007f 中文\"")));
    // Release builds of Qt code carry no file and line in the context.
    expectRecord(lines[3], "WARNING", 3, QStringLiteral("\"tarsilon\\.test\"( source=\"[^\"]+:\\d+\")? message=\"categorised\""));
    const QByteArray truncated = " category=\"default\" message_truncated=true original_message_characters=70000 message=\""
        + QByteArray(65536, 'x') + "\"";
    EXPECT_TRUE(lines[4].endsWith(truncated)) << lines[4].left(200).constData();
    const QRegularExpression truncatedHead(QStringLiteral("^%1 level=WARNING seq=4 pid=%2 tid=0x[0-9a-f]+$").arg(kTime).arg(::getpid()));
    // The part before " category=" must end right after tid, because a null file gives no source
    // field.
    EXPECT_TRUE(truncatedHead.match(QString::fromUtf8(lines[4].left(lines[4].size() - truncated.size()))).hasMatch());
    expectSession(lines[5], "end", 1);
}

TEST(ApplicationLogger, FullPartRollsToTheNextWithAContinueRecord)
{
    FreshDataHome home(QStringLiteral("roll"));
    ASSERT_TRUE(installApplicationLogger());
    // About 60000 bytes per record means roughly 87 records fill a 5 MiB part; the cap of 200
    // stops the loop if no roll happens.
    const QByteArray chunk(60000, 'y');
    int written = 0;
    while (logFiles(home.folder()).size() < 2 && written < 200) {
        qWarning("%s", chunk.constData());
        ++written;
    }
    shutdownApplicationLogger();

    const QStringList files = logFiles(home.folder());
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].endsWith(QLatin1String("-part001.log")));
    EXPECT_TRUE(files[1].endsWith(QLatin1String("-part002.log")));
    const QString first = QDir(home.folder()).filePath(files[0]);
    EXPECT_LE(QFileInfo(first).size(), 5242880);

    const QList<QByteArray> part1 = linesOf(first);
    const QList<QByteArray> part2 = linesOf(QDir(home.folder()).filePath(files[1]));
    ASSERT_GE(part2.size(), 3);
    expectSession(part2.first(), "continue", 2);
    expectSession(part2.last(), "end", 2);
    // The sequence goes on across parts.
    const QRegularExpression seq(QStringLiteral(" seq=(\\d+) "));
    // The warning that caused the roll opens part 2 right after its continue record, so part 1
    // ends at written - 1 and part2[1] carries written.
    const int lastOfPart1 = seq.match(QString::fromUtf8(part1.last().left(200))).captured(1).toInt();
    const int firstOfPart2 = seq.match(QString::fromUtf8(part2[1].left(200))).captured(1).toInt();
    EXPECT_EQ(lastOfPart1, written - 1);
    EXPECT_EQ(firstOfPart2, written);
}

TEST(ApplicationLogger, FirstPartPrunesOlderLogsOfEarlierRuns)
{
    FreshDataHome home(QStringLiteral("retention"));
    QDir().mkpath(home.folder());
    // Modification times 1 to 25 hours old are all inside the 30-day age limit, so only the
    // file-count limit of 20 removes any.
    for (int i = 0; i < 25; ++i) {
        const QString path = QDir(home.folder()).filePath(QStringLiteral("tarsilon-application-20200101-000000-000-pid%1-part001.log").arg(i));
        ASSERT_TRUE(tarsilon::test::writeFile(path, "old\n"));
        const qint64 when = QDateTime::currentSecsSinceEpoch() - 3600 * (i + 1);
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }
    ASSERT_TRUE(installApplicationLogger());
    EXPECT_EQ(logFiles(home.folder()).size(), 20) << "19 older files and the new part";
    shutdownApplicationLogger();
}

TEST(ApplicationLogger, UnwritableLogFallsBackToStandardError)
{
    // The log folder cannot be created, so install reports false and records must reach standard
    // error.
    FreshDataHome home(QStringLiteral("blocked"), true);
    QByteArray err = captureStderr([] {
        EXPECT_FALSE(installApplicationLogger());
        qWarning("still visible");
        qInfo("dropped as always");
        shutdownApplicationLogger();
    });
    // The sequence still counts when no file is open.
    EXPECT_TRUE(err.contains(" level=WARNING seq=1 ")) << err.constData();
    EXPECT_TRUE(err.contains(" message=\"still visible\"\n")) << err.constData();
    EXPECT_FALSE(err.contains("dropped as always"));
}

TEST(ApplicationLogger, SecretsAndAddressesAreRedacted)
{
    FreshDataHome home(QStringLiteral("redacted"));
    ASSERT_TRUE(installApplicationLogger());
    qWarning("login password=hunter2 url=https://user:pw@cloud.example.invalid/api?sig=abc token: t0k3n");
    shutdownApplicationLogger();

    const QStringList files = logFiles(home.folder());
    ASSERT_EQ(files.size(), 1);
    const QList<QByteArray> lines = linesOf(QDir(home.folder()).filePath(files.first()));
    // Start record, the one warning and the end record; the test looks only at the warning.
    ASSERT_EQ(lines.size(), 3);
    for (const char* secret : {"hunter2", "user:pw", "cloud.example.invalid", "sig=abc", "t0k3n"})
        EXPECT_FALSE(lines[1].contains(secret)) << secret << " in " << lines[1].constData();
    EXPECT_TRUE(lines[1].contains("[REDACTED]")) << lines[1].constData();
    EXPECT_TRUE(lines[1].contains("[URL]")) << lines[1].constData();
}
