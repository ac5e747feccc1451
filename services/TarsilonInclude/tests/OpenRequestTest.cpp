#include "TarsilonDataOpenUserMessagePolicy.h"
#include "TarsilonOpenRequest.h"

#include <os/FileNames.h>

#include <OtherAccount.h>
#include <QtPrinters.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TarsilonOpenRequest;
using tarsilon::test::freshDir;
using tarsilon::test::OtherAccount;
using tarsilon::test::writeFile;

namespace {

// An absolute path below `base` of exactly `bytes` bytes (ASCII only).
QString pathOfLength(const QString& base, int bytes)
{
    QString path = base;
    while (bytes - path.size() > 202)
        path += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    path += QLatin1Char('/') + QString(bytes - path.size() - 1, QLatin1Char('e'));
    return path;
}

struct PathCase {
    const char* label;
    QString input;
    int status;
    QString path;      // the accepted path
    QString subject;
};

// Validates each case's path alone.
void expectValidation(const PathCase& c)
{
    SCOPED_TRACE(c.label);
    const ValidationResult r = validatePaths({c.input});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.subject, c.subject);
    EXPECT_EQ(r.paths, c.path.isEmpty() ? QStringList() : QStringList{c.path});
}

} // namespace

TEST(OpenRequest, CountsAndBlanksAreCheckedBeforeTheFileSystem)
{
    struct Case {
        QStringList paths;
        int status;
    };
    const Case cases[] = {
        {{}, NoPath},
        {{QStringLiteral("   ")}, BlankPath},
        {{QString()}, BlankPath},
        {{QStringLiteral("/a.ply"), QStringLiteral("/b.ply")}, SeveralPaths},
        {{QString(), QString()}, SeveralPaths},   // the count is tested before blanks
    };
    for (const Case& c : cases) {
        const ValidationResult r = validatePaths(c.paths);
        EXPECT_FALSE(r.accepted) << c.paths.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(r.status, c.status) << c.paths.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(r.subject.isEmpty());
        EXPECT_TRUE(r.paths.isEmpty());
    }
}

TEST(OpenRequest, FilesAndFoldersOverATemporaryTree)
{
    const QString root = freshDir(QStringLiteral("open-request/tree"));
    const QString one = root + QStringLiteral("/one");
    const QString two = root + QStringLiteral("/two");
    const QString empty = root + QStringLiteral("/empty");
    const QString hiddenOnly = root + QStringLiteral("/hidden");
    for (const QString& d : {one, two, empty, hiddenOnly})
        ASSERT_TRUE(QDir().mkpath(d));
    ASSERT_TRUE(writeFile(one + QStringLiteral("/a.PLY")));
    ASSERT_TRUE(writeFile(one + QStringLiteral("/notes.txt")));
    ASSERT_TRUE(QDir().mkpath(one + QStringLiteral("/sub.ply")));   // a folder named like a data file
    ASSERT_TRUE(writeFile(two + QStringLiteral("/a.ply")));
    ASSERT_TRUE(writeFile(two + QStringLiteral("/b.json")));
    ASSERT_TRUE(writeFile(hiddenOnly + QStringLiteral("/.model.ksx")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/model.spz")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/README")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/scan.Ksx")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/back\\slash.ply")));   // a backslash is an ordinary file-name character
    ASSERT_TRUE(QFile::link(one, root + QStringLiteral("/link-to-one")));

    struct Case {
        QString input;
        int status;
        QString path;      // the accepted path
        QString subject;
    };
    const Case cases[] = {
        {one, Accepted, one + QStringLiteral("/a.PLY"), QString()},
        {one + QStringLiteral("/"), Accepted, one + QStringLiteral("/a.PLY"), QString()},
        {root + QStringLiteral("/link-to-one"), Accepted, one + QStringLiteral("/a.PLY"), QString()},
        {two, FolderWithSeveralDataFiles, QString(), two},
        {empty, FolderWithoutDataFile, QString(), empty},
        {hiddenOnly, FolderWithoutDataFile, QString(), hiddenOnly},
        {root + QStringLiteral("/model.spz"), UnsupportedFile, QString(), QStringLiteral("model.spz")},
        {root + QStringLiteral("/README"), UnsupportedFile, QString(), QStringLiteral("README")},
        {root + QStringLiteral("//one/../scan.Ksx"), Accepted, root + QStringLiteral("/scan.Ksx"), QString()},
        {root + QStringLiteral("/back\\slash.ply"), Accepted, root + QStringLiteral("/back\\slash.ply"), QString()},
        {root + QStringLiteral("/missing.ply"), Missing, QString(), root + QStringLiteral("/missing.ply")},
        {root + QStringLiteral("/ONE"), Missing, QString(), root + QStringLiteral("/ONE")},   // case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const ValidationResult r = validatePaths({c.input});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.accepted, c.status == Accepted);
        EXPECT_EQ(r.subject, c.subject);
        EXPECT_EQ(r.paths, c.path.isEmpty() ? QStringList() : QStringList{c.path});
    }
}

// White space at either end of a name is part of it: each path opens what it names, never its trimmed
// neighbour, and a refusal names what was given. White space alone is a blank path.
TEST(OpenRequest, NamesBeginningOrEndingInWhiteSpaceAreLookedUpAsGiven)
{
    const QString root = freshDir(QStringLiteral("open-request/white-space"));
    const QDir dir(root);
    for (const char* folder : {"m ", "m", " m", "m\t", "alone "})
        ASSERT_TRUE(dir.mkpath(QString::fromUtf8(folder)));
    const QString spaced = root + QStringLiteral("/m /first.ply");
    const QString plain = root + QStringLiteral("/m/other.ply");
    const QString leading = root + QStringLiteral("/ m/leading.ply");
    const QString tabbed = root + QStringLiteral("/m\t/tabbed.ply");
    const QString alone = root + QStringLiteral("/alone /only.ply");
    for (const QString& file : {spaced, plain, leading, tabbed, alone, root + QStringLiteral("/s.ply"),
                                root + QStringLiteral("/s.ply "), root + QStringLiteral("/ s.ply"),
                                root + QStringLiteral("/t.ply\t")})
        ASSERT_TRUE(writeFile(file, "ply\n")) << file.toStdString();

    const PathCase cases[] = {
        {"a folder with a trailing space", root + QStringLiteral("/m "), Accepted, spaced, QString()},
        {"its trimmed neighbour", root + QStringLiteral("/m"), Accepted, plain, QString()},
        {"a folder with a leading space", root + QStringLiteral("/ m"), Accepted, leading, QString()},
        {"a folder with a trailing tab", root + QStringLiteral("/m\t"), Accepted, tabbed, QString()},
        {"a folder with a trailing space and no neighbour", root + QStringLiteral("/alone "), Accepted, alone,
         QString()},
        {"the file inside it", alone, Accepted, alone, QString()},
        {"a file with a leading space", root + QStringLiteral("/ s.ply"), Accepted, root + QStringLiteral("/ s.ply"),
         QString()},
        {"a suffix with a trailing space", root + QStringLiteral("/s.ply "), UnsupportedFile, QString(),
         QStringLiteral("s.ply ")},
        {"a suffix with a trailing tab", root + QStringLiteral("/t.ply\t"), UnsupportedFile, QString(),
         QStringLiteral("t.ply\t")},
        {"a missing neighbour", root + QStringLiteral("/alone"), Missing, QString(), root + QStringLiteral("/alone")},
        {"missing with a trailing space", root + QStringLiteral("/gone "), Missing, QString(),
         root + QStringLiteral("/gone ")},
        {"spaces only", QStringLiteral("   "), BlankPath, QString(), QString()},
        {"white space only", QStringLiteral(" \t\n "), BlankPath, QString(), QString()},
    };
    for (const PathCase& c : cases) {
        expectValidation(c);
        if (c.status != BlankPath)
            EXPECT_EQ(normalizePath(c.input), c.input) << c.label;
    }

    // The refusal names the file that was given, not its neighbour.
    const ValidationResult refused = validatePaths({root + QStringLiteral("/s.ply ")});
    DataOpenFailureReason reason;
    reason.reason = TarsilonDataOpenUserMessagePolicy::reasonForValidationStatus(refused.status);
    reason.path = refused.subject;
    const TarsilonUserMessage message = TarsilonDataOpenUserMessagePolicy::startRejectedMessage(reason);
    EXPECT_EQ(message.arguments, QStringList{QStringLiteral("s.ply ")});
    EXPECT_EQ(TarsilonDataOpenUserMessagePolicy::plainText(message),
              QStringLiteral("Data cannot be loaded, the selected file format is not supported: s.ply "));
}

// A ".." opens what the system opens for the path: after a symbolic link the parent of the link's target,
// never the folder that holds the link; after a folder it folds as before. Where the system finds nothing
// (a link that leads nowhere, a file before the "..") the path is missing, whatever stands beside it.
TEST(OpenRequest, AParentStepAfterALinkOpensWhatTheSystemOpens)
{
    const QString root = freshDir(QStringLiteral("open-request/parent-steps"));
    const QDir dir(root);
    ASSERT_TRUE(dir.mkpath("here/plain") && dir.mkpath("elsewhere/dir") && dir.mkpath("elsewhere/models"));
    const QString near = root + QStringLiteral("/here/b.ply");
    const QString far = root + QStringLiteral("/elsewhere/b.ply");
    const QString model = root + QStringLiteral("/elsewhere/models/m.ply");
    ASSERT_TRUE(writeFile(near, "ply\nnear\n") && writeFile(far, "ply\nfar\n") && writeFile(model, "ply\n"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/elsewhere/dir/x.ply"), "ply\n"));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/elsewhere/dir"), root + QStringLiteral("/here/link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("link"), root + QStringLiteral("/here/hop")));   // a link to the link
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/nowhere/dir"), root + QStringLiteral("/here/gone")));

    const PathCase cases[] = {
        {"after a link", root + QStringLiteral("/here/link/../b.ply"), Accepted, far, QString()},
        {"after a chain of two links", root + QStringLiteral("/here/hop/../b.ply"), Accepted, far, QString()},
        {"a folder after a link", root + QStringLiteral("/here/link/../models"), Accepted, model, QString()},
        {"after a plain folder", root + QStringLiteral("/here/plain/../b.ply"), Accepted, near, QString()},
        {"a link without a step keeps its name", root + QStringLiteral("/here/link/x.ply"), Accepted,
         root + QStringLiteral("/here/link/x.ply"), QString()},
        {"after a link that leads nowhere", root + QStringLiteral("/here/gone/../b.ply"), Missing, QString(),
         root + QStringLiteral("/here/gone/../b.ply")},
        {"after a file", near + QStringLiteral("/../b.ply"), Missing, QString(), near + QStringLiteral("/../b.ply")},
    };
    for (const PathCase& c : cases)
        expectValidation(c);

    // From the command line the path is relative to the folder the viewer started in.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root + QStringLiteral("/here")));
    const ValidationResult relative = validatePaths({QStringLiteral("link/../b.ply")});
    const QString remembered = normalizePath(QStringLiteral("link/../b.ply"));
    QDir::setCurrent(previous);
    EXPECT_EQ(relative.paths, QStringList{far});
    EXPECT_EQ(remembered, far);

    // The refusal says that the path as given does not exist.
    DataOpenFailureReason reason;
    reason.reason = TarsilonDataOpenUserMessagePolicy::reasonForValidationStatus(
        validatePaths({root + QStringLiteral("/here/gone/../b.ply")}).status);
    reason.path = root + QStringLiteral("/here/gone/../b.ply");
    EXPECT_EQ(TarsilonDataOpenUserMessagePolicy::plainText(TarsilonDataOpenUserMessagePolicy::startRejectedMessage(reason)),
              QStringLiteral("Data cannot be loaded, the selected path does not exist: b.ply"));
}

// A name that is not UTF-8 opens when it came as its bytes; read as UTF-8 on its way (a text store, a
// process without the codec) it cannot be found, and the refusal says so, never that it does not exist.
TEST(OpenRequest, NamesThatAreNotTextOpenOrSayWhyNot)
{
    tarsilon::os::FileNames::installCodec();
    const QString root = freshDir(QStringLiteral("open-request/bytes"));
    const QByteArray folder = QFile::encodeName(root) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray file = QFile::encodeName(root) + "/lat\xe9.ply";
    ASSERT_TRUE(writeFile(QFile::decodeName(file)));
    ASSERT_TRUE(writeFile(QFile::decodeName(folder + "/model.ply")));

    EXPECT_EQ(validatePaths({QFile::decodeName(file)}).paths, QStringList{QFile::decodeName(file)});
    EXPECT_EQ(validatePaths({QFile::decodeName(folder)}).paths, QStringList{QFile::decodeName(folder + "/model.ply")});
    for (const QByteArray& bytes : {file, folder + "/model.ply", folder}) {
        SCOPED_TRACE(bytes.toStdString());
        const QString lossy = QString::fromUtf8(bytes);
        const ValidationResult r = validatePaths({lossy});
        EXPECT_EQ(r.status, NameNotText);
        DataOpenFailureReason reason;
        reason.reason = TarsilonDataOpenUserMessagePolicy::reasonForValidationStatus(r.status);
        reason.path = r.subject;
        EXPECT_EQ(TarsilonDataOpenUserMessagePolicy::plainText(TarsilonDataOpenUserMessagePolicy::startRejectedMessage(reason)),
                  QStringLiteral("Data cannot be loaded, the name of the selected path cannot be read as text: ") +
                      QFileInfo(lossy).fileName());
    }
    // A name with U+FFFD of its own that is not there is missing.
    EXPECT_EQ(validatePaths({root + QStringLiteral("/gone\uFFFD.ply")}).status, Missing);
}

TEST(OpenRequest, RelativePathsBecomeAbsolute)
{
    const QString root = freshDir(QStringLiteral("open-request/relative"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/m.ply")));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    const ValidationResult r = validatePaths({QStringLiteral("./m.ply")});
    QDir::setCurrent(previous);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.paths, QStringList{root + QStringLiteral("/m.ply")});
}

TEST(OpenRequest, PathLengthLimitIsThePlatformsInBytes)
{
    const QString root = freshDir(QStringLiteral("open-request/long"));
    const int limit = maximumPathBytes();
    ASSERT_EQ(limit, 4095);

    const QString longest = pathOfLength(root, limit);
    ASSERT_EQ(QFile::encodeName(longest).size(), limit);
    EXPECT_EQ(validatePaths({longest}).status, Missing);   // passes the length check, then does not exist

    const QString tooLong = pathOfLength(root, limit + 1);
    const ValidationResult r = validatePaths({tooLong});
    EXPECT_EQ(r.status, PathTooLong);
    EXPECT_EQ(r.subject, tooLong);

    // Bytes count, not characters: two-byte characters reach the limit at half the length.
    QString wide = root + QLatin1Char('/');
    while (QFile::encodeName(wide).size() <= limit)
        wide += QString(100, QChar(0x00E9)) + QLatin1Char('/');
    EXPECT_LT(wide.size(), limit);
    EXPECT_EQ(validatePaths({wide}).status, PathTooLong);
}

TEST(OpenRequest, AFolderWhoseOnlyDataFileIsTooLongNamesThatFile)
{
    const QString root = freshDir(QStringLiteral("open-request/long-entry"));
    const QString folder = pathOfLength(root, maximumPathBytes() - 100);
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file's own path passes the limit, so it is made relative to its folder.
    const QString name = QString(150, QLatin1Char('f')) + QStringLiteral(".ply");
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    const int file = ::openat(dir, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(dir);
    const ValidationResult r = validatePaths({folder});
    EXPECT_EQ(r.status, PathTooLong);
    EXPECT_EQ(r.subject, folder + QLatin1Char('/') + name);
    EXPECT_TRUE(r.paths.isEmpty());
}

TEST(OpenRequest, NameHelpers)
{
    const struct {
        QString in;
        QString out;
    } prefixes[] = {
        {QStringLiteral("\\\\?\\C:\\Data\\m.ply"), QStringLiteral("C:\\Data\\m.ply")},
        {QStringLiteral("\\\\?\\UNC\\server\\share\\m.ply"), QStringLiteral("\\\\server\\share\\m.ply")},
        {QStringLiteral("\\\\?\\unc\\server"), QStringLiteral("unc\\server")},   // the prefix is case-sensitive
        {QStringLiteral("/data/m.ply"), QStringLiteral("/data/m.ply")},
    };
    for (const auto& c : prefixes)
        EXPECT_EQ(stripLongPathPrefix(c.in), c.out) << c.in.toStdString();

    EXPECT_EQ(longPathName(QStringLiteral("/data/SCAN~1.PLY")), QStringLiteral("/data/SCAN~1.PLY"));

    const struct {
        QString in;
        QString out;
    } names[] = {
        {QString(), QString()},
        {QStringLiteral("/data/scan.ply"), QStringLiteral("scan.ply")},
        {QStringLiteral("/data/models/"), QStringLiteral("models")},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const auto& c : names)
        EXPECT_EQ(displayNameForPath(c.in), c.out) << c.in.toStdString();

    EXPECT_EQ(normalizePath(QStringLiteral("   ")), QString());
}

// Run by UnreadablePathsAreRefusedAsSuchAndLogged in a child process of an ordinary user: validates the path
// named by TARSILON_TEST_OPEN_PROBE and prints the answer. Skipped in every ordinary run.
TEST(OpenRequest, ProbeForAnOrdinaryUser)
{
    const QString path = qEnvironmentVariable("TARSILON_TEST_OPEN_PROBE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of UnreadablePathsAreRefusedAsSuchAndLogged";
    const ValidationResult r = validatePaths({path});
    std::printf("probe\t%d\t%s\n", r.status, qPrintable(r.accepted ? r.paths.value(0) : r.subject));
    std::fflush(stdout);
}

// A file in a folder the user may not enter (chmod 000), such a folder itself and a file of mode 000 are
// reported as unreadable, not as missing or empty, with a log line; the user's message says so. As root (CI)
// the checks run as uid 65534, since root reads everything.
TEST(OpenRequest, UnreadablePathsAreRefusedAsSuchAndLogged)
{
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString probe = account.copyProgram(QCoreApplication::applicationFilePath());
    ASSERT_FALSE(probe.isEmpty()) << account.error().toStdString();
    const QString base = account.path() + QStringLiteral("/files");
    ASSERT_TRUE(QDir().mkpath(base));
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    const QDir root(base);
    ASSERT_TRUE(root.mkpath("locked") && root.mkpath("open"));
    ASSERT_TRUE(writeFile(root.filePath("locked/locked.ply"), "ply\n"));
    ASSERT_TRUE(writeFile(root.filePath("open/secret.ply"), "ply\n"));
    ASSERT_TRUE(writeFile(root.filePath("open/fine.ply"), "ply\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath("open")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath("open/fine.ply")).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath("open/secret.ply")).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath("locked")).constData(), 0), 0);

    struct Case {
        const char* label;
        QString path;
        int status;
        QString subject;
    };
    const Case cases[] = {
        {"a file in a folder that may not be entered", root.filePath("locked/locked.ply"), Unreadable,
         root.filePath("locked/locked.ply")},
        {"that folder opened itself", root.filePath("locked"), Unreadable, root.filePath("locked")},
        {"a file of mode 000", root.filePath("open/secret.ply"), Unreadable, root.filePath("open/secret.ply")},
        {"a readable file beside it", root.filePath("open/fine.ply"), Accepted, root.filePath("open/fine.ply")},
        {"a missing file stays missing", root.filePath("open/gone.ply"), Missing, root.filePath("open/gone.ply")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QProcess child;
        QProcessEnvironment env = account.environment();
        env.insert("TARSILON_TEST_OPEN_PROBE", c.path);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        account.start(child, probe, {"--gtest_filter=OpenRequest.ProbeForAnOrdinaryUser"});
        ASSERT_TRUE(child.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << err.toStdString();
        QString answer;
        for (const QString& line : out.split('\n'))
            if (line.startsWith("probe\t"))
                answer = line;
        const QStringList fields = answer.split('\t');
        ASSERT_EQ(fields.size(), 3) << out.toStdString() << err.toStdString();
        EXPECT_EQ(fields.at(1).toInt(), c.status);
        EXPECT_EQ(fields.at(2), c.subject);
        const bool logged = err.contains("[TarsilonOpenRequest] the requested path cannot be read:")
                            && err.contains("errno=13");
        EXPECT_EQ(logged, c.status == Unreadable) << err.toStdString();
    }
    ::chmod(QFile::encodeName(root.filePath("locked")).constData(), 0755);

    DataOpenFailureReason reason;
    reason.reason = TarsilonDataOpenUserMessagePolicy::PathUnreadable;
    reason.path = root.filePath("locked/locked.ply");
    EXPECT_EQ(TarsilonDataOpenUserMessagePolicy::plainText(TarsilonDataOpenUserMessagePolicy::startRejectedMessage(reason)),
              QStringLiteral("Data cannot be loaded, the selected path cannot be read (permission denied): locked.ply"));
}
