// The real viewer on a Chinese desktop, as a new user meets it: the home view, the open of the sample and
// of a missing and a broken file (progress dialog, progress texts, success and failure notices), the canvas, the
// settings pages, the cloud page, the Download Center, the update library's dialogs and Qt's own texts (the
// open dialog, a text field's menu) show Chinese, and the widgets draw the Chinese text, not the English source.
// A probe module inside the host (fixtures/LanguageProbe.cpp) reports; screenshots go to build/artifacts.
#include "HostApplication.h"
#include "ProbeReport.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

bool hasHan(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

TEST(ChineseRoad, HomeOpenNoticesAndUpdateDialogsShowChinese)
{
    if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
        GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(tarsilon::test::prepareHostApplication(root, TARSILON_TEST_BIN_DIR "/host-fixtures/libLanguageProbe.so",
                                                       "LanguageProbe"));
    const QString sample = QFileInfo(TARSILON_SOURCE_DIR "/samples/tarsilon-sample.ply").absoluteFilePath();
    const QString missing = root.filePath("missing-model.ply");
    // A PLY header that promises splats the file does not hold.
    const QString broken = root.filePath("broken-model.ply");
    ASSERT_TRUE(tarsilon::test::writeFile(broken, "ply\nformat binary_little_endian 1.0\nelement vertex 1000\n"
                                                  "property float x\nproperty float y\nproperty float z\n"
                                                  "end_header\n0123"));
    const QString reportFile = root.filePath("report");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A Chinese desktop and no saved language: the viewer's first start.
    for (const char* name : {"LC_ALL", "LC_MESSAGES"})
        env.remove(name);
    env.insert("LANG", "zh_CN.UTF-8");
    env.insert("LANGUAGE", "zh_CN");
    env.insert("TARSILON_TEST_LANGUAGE_REPORT", reportFile);
    env.insert("TARSILON_TEST_LANGUAGE_OPEN", sample + '\n' + missing + '\n' + broken);
    env.insert("TARSILON_TEST_LANGUAGE_SHOTS", QFileInfo(tarsilon::test::artifactPath("x")).absolutePath());
    QProcess host;
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(root.filePath("Tarsilon"), QStringList());
    ASSERT_TRUE(host.waitForStarted(10000));
    tarsilon::test::ProbeReport report;
    const bool done = tarsilon::test::waitUntil(
        [&] {
            report.lines = QString::fromUtf8(tarsilon::test::readFile(reportFile)).split('\n', Qt::SkipEmptyParts);
            return report.lines.contains("done") || host.state() != QProcess::Running;
        },
        600000);
    host.terminate();
    if (!host.waitForFinished(60000)) {
        host.kill();
        host.waitForFinished(10000);
    }
    ASSERT_TRUE(done && report.lines.contains("done")) << report.lines.join('\n').toStdString();

    EXPECT_TRUE(report.records("missing").isEmpty()) << report.records("missing").join('\n').toStdString();
    QStringList keys;
    for (const QString& record : report.records("text")) {
        const QStringList f = record.split('\t');
        ASSERT_EQ(f.size(), 4) << record.toStdString();
        SCOPED_TRACE(record.toStdString());
        keys << f[0];
        EXPECT_TRUE(hasHan(f[1]));
        EXPECT_NE(f[1], f[2]);
        if (f[3] != "-1")
            EXPECT_EQ(f[3], "1") << "the screen shows the English text";
    }
    // The missing file is refused before its load starts; the broken one fails while it loads.
    EXPECT_TRUE(keys.contains("rejected-notice-title")) << keys.join('|').toStdString();
    EXPECT_TRUE(keys.contains("failed-notice-title")) << keys.join('|').toStdString();
    for (const char* key : {"home-caption", "open-dialog-status", "opened-notice-title",
                            "update-offer-title", "update-offer:Would you like to update now?", "update-offer:Update",
                            "update-progress-title", "update-progress:Downloading...", "update-check-title"})
        EXPECT_TRUE(keys.contains(key)) << key;
    // Qt's own texts: the open dialog and its file name field's menu.
    for (const char* key : {"open-file-dialog-title", "open-file-dialog:Look in:", "open-file-dialog:File &name:",
                            "open-file-dialog:Files of type:", "open-file-dialog:&Open", "open-file-dialog:Cancel",
                            "line-edit-menu:&Undo", "line-edit-menu:Cu&t", "line-edit-menu:&Copy", "line-edit-menu:&Paste",
                            "line-edit-menu:Select All"})
        EXPECT_TRUE(keys.contains(key)) << key;

    // The open's progress texts (the opening steps up to "Opening completed.") and every notice.
    const QStringList progress = report.records("progress");
    EXPECT_TRUE(progress.contains(QString::fromUtf8("打开完成。"))) << progress.join('\n').toStdString();
    for (const QString& text : progress)
        EXPECT_TRUE(hasHan(text)) << text.toStdString();
    const QStringList notices = report.records("notification");
    EXPECT_EQ(notices.size(), 3) << notices.join('\n').toStdString();
    for (const QString& notice : notices)
        for (const QString& text : notice.split('\t').mid(1))
            EXPECT_TRUE(hasHan(text)) << notice.toStdString();
    // What else shows on the canvas, the settings pages, the cloud page, the Download Center and the update
    // dialogs: Latin text only for names, abbreviations and figures.
    const QRegularExpression allowed(QStringLiteral("^(Tarsilon|Vespira|[A-Z0-9 .,:/%()·-]+)$"));
    for (const QString& record : report.records("latin"))
        EXPECT_TRUE(allowed.match(record.section('\t', 1, 1)).hasMatch()) << "English left over: " << record.toStdString();
    QStringList shots;
    for (const QString& record : report.records("shot"))
        shots << record.section('\t', 0, 0);
    for (const char* shot : {"home", "open-progress-1", "opened-1", "tour-canvas", "tour-section", "tour-General", "tour-Operation",
                             "tour-Personalization", "tour-RenderControl", "tour-Performance", "tour-Vespira.Account",
                             "tour-Vespira", "tour-Downloads", "update-offer", "update-progress", "update-check",
                             "open-file-dialog", "line-edit-menu"})
        EXPECT_TRUE(shots.contains(shot)) << shot;
    std::printf("report:\n%s\n", report.lines.join('\n').toUtf8().constData());
}

} // namespace
