/*
 * Table-driven GoogleTest cases pin down the updater's pure rules: how versions are ordered, how
 * release notes become HTML, which old packages are pruned, how the JSON status record is kept and
 * placed, which proxy is chosen, how HTTPS URLs are split, and how cloud-service replies are read.
 * Each case builds its inputs in place, calls one function and compares the result with a table
 * row. The status-record case also changes folder modes, file owners and the SUDO_UID/PKEXEC_UID
 * variables, and puts the saved variables back at its end. Its ownership part needs root.
 */
#include <PatchAgent/UpgradeManager.h>

#include "src/CloudServiceProtocol.h"
#include "src/HttpsRequest.h"
#include "src/UpgradeRules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace mervik::updater;

TEST(UpgradeRules, CompareVersions)
{
    // expected is the sign of the comparison: -1 when left is lower, 0 when equal, 1 when left is
    // higher.
    struct Row { const char* left; const char* right; int expected; };
    // The rows fix the rules. Components compare as numbers, so "1.02" equals "1.2" and "1.10"
    // beats "1.9". Missing or empty components count as zero, so "1.2" equals "1.2.0" and "1..2"
    // equals "1.0.2". A component with letters counts as zero, so "3b" equals "0" and loses to
    // "1". "99999999999" must still beat "1" although it exceeds 32 bits.
    const Row rows[] = {
        {"", "", 0}, {"2", "1.9.9", 1}, {"1.9.9", "2", -1}, {"3b", "0", 0}, {"3b", "1", -1},
        {"1.02", "1.2", 0}, {"1.2", "1.2.0", 0}, {"1.10", "1.9", 1}, {"1..2", "1.0.2", 0},
        {"99999999999", "1", 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UpgradeManager::compareVersions(QLatin1String(r.left), QLatin1String(r.right)), r.expected)
            << r.left << " vs " << r.right;
}

TEST(UpgradeRules, ExtractReleaseNotes)
{
    // Expected markup: a block's first line becomes an h4 heading, its further lines a paragraph,
    // and consecutive kept blocks are joined by this br.
    const QString h4 = QStringLiteral("<h4 style='line-height: 0.5; font-weight: bold;'>%1</h4>");
    const QString p = QStringLiteral("<p style='line-height: 0.5; font-weight: normal;'>%1</p>");
    const QString br = QStringLiteral("<br style='line-height: 0.2;'>");
    // Four blocks with CRLF line ends, separated by blank lines, each headed by the product name
    // and a version.
    const QString notes = QStringLiteral("Tarsilon 1.0.1\r\nOld fix\r\n\r\nTarsilon 1.0.2\r\nFix A\r\n\r\n"
                                         "Tarsilon 1.1.0\r\nFeature B\r\n\r\nTarsilon 1.2.0\r\nLater");
    struct Row {
        const char* label;
        QString product;
        QString notes;
        const char* from;
        const char* to;
        QString expected;
    };
    // First row: only blocks above from and up to and including to survive. 1.0.1 is dropped
    // because it equals from, 1.2.0 because it is above to, and the kept blocks keep their order.
    const Row rows[] = {
        {"versions after from up to to", QStringLiteral("Tarsilon"), notes, "1.0.1", "1.1.0",
         h4.arg("Tarsilon 1.0.2") + "\n" + p.arg("Fix A") + br + h4.arg("Tarsilon 1.1.0") + "\n" + p.arg("Feature B")},
        {"same from and to: unchanged", QStringLiteral("Tarsilon"), notes, "1.1.0", "1.1.0", notes},
        {"empty from: unchanged", QStringLiteral("Tarsilon"), notes, "", "1.1.0", notes},
        {"hyphen after the name, earlier numbers ignored", QStringLiteral("Tarsilon"),
         QStringLiteral("Build 7 of Tarsilon-2.0.1\nText"), "2.0.0", "2.0.1",
         h4.arg("Build 7 of Tarsilon-2.0.1") + "\n" + p.arg("Text")},
        {"underscore", QStringLiteral("Tarsilon"), QStringLiteral("Tarsilon_2.0.1"), "2.0.0", "3", h4.arg("Tarsilon_2.0.1")},
        {"nothing between", QStringLiteral("Tarsilon"), QStringLiteral("Tarsilon2.0.1"), "2.0.0", "3", h4.arg("Tarsilon2.0.1")},
        {"without the name the first numeric word", QStringLiteral("Tarsilon"),
         QStringLiteral("Release 2.0.1 build 5\nx"), "2.0.0", "2.0.1", h4.arg("Release 2.0.1 build 5") + "\n" + p.arg("x")},
        {"name with + and . taken literally", QStringLiteral("C++.Viewer"),
         QStringLiteral("CCCViewer 9.9\n\nC++.Viewer 2.0.1\nok"), "2.0.0", "2.0.1",
         h4.arg("C++.Viewer 2.0.1") + "\n" + p.arg("ok")},
        {"HTML escaped", QStringLiteral("Tarsilon"), QStringLiteral("Tarsilon 2.0.1 <b>&\n\"a\" < b"), "2.0.0", "2.0.1",
         h4.arg("Tarsilon 2.0.1 &lt;b&gt;&amp;") + "\n" + p.arg("&quot;a&quot; &lt; b")},
        {"no block qualifies: unchanged", QStringLiteral("Tarsilon"), QStringLiteral("Tarsilon 1.0.0\r\nold"), "1.0.0", "2",
         QStringLiteral("Tarsilon 1.0.0\r\nold")},
    };
    for (const Row& r : rows) {
        ProductInfo product;
        product.setProductName(r.product);
        // Only the product name varies between rows; every other constructor argument is the same
        // fixed value each time.
        UpgradeConfig config(product, QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                             QString(), QString(), 3500, true, false);
        UpgradeManager manager(config);
        EXPECT_EQ(manager.extractReleaseNotes(r.notes, QLatin1String(r.from), QLatin1String(r.to)), r.expected)
            << r.label;
    }
}

// Each file gets a modification time now minus its age, so both the version and the age point to
// 1.0.2 as the newest Tarsilon package.
TEST(UpgradeRules, DeleteOldPackagesKeepsTheNewest)
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    auto make = [&](const char* name, int ageSeconds) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush();
        // ASSERT_TRUE inside the lambda returns only from the lambda, so a failed setup here does
        // not stop the test body.
        ASSERT_TRUE(f.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    };
    make("Tarsilon-1.0.1.run", 300);
    make("Tarsilon-1.0.2.run", 10);
    make("Tarsilon-1.0.0.run", 600);
    make("Other-9.run", 900);
    make("Tarsilon-notes.txt", 900);
    removeOlderPackages(dir.path(), QStringLiteral("Tarsilon"));
    QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    // Older Tarsilon packages go, while the other product's package and the non-.run file with the
    // product prefix stay.
    EXPECT_EQ(left, QStringList({"Other-9.run", "Tarsilon-1.0.2.run", "Tarsilon-notes.txt"}));
    // A folder that does not exist must be accepted without error.
    removeOlderPackages(dir.filePath(QStringLiteral("missing")), QStringLiteral("Tarsilon")); // no effect
}

TEST(UpgradeRules, UpgradeStatusFileRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UpgradeStatus.json"));
    UpgradeStatusRecord record{QStringLiteral("https://update.tarsilon.invalid"), QStringLiteral("1.2.0"),
                               QStringLiteral("/dl/Tarsilon-1.2.0.run"), QStringLiteral("u-1"), 0};
    ASSERT_TRUE(writeUpgradeStatusFile(path, record));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    // The writer stores status 15 although the record passed in carries 0, and it adds a timestamp
    // that must parse as ISO date-time.
    EXPECT_EQ(o.value("status").toInt(), 15);
    EXPECT_TRUE(QDateTime::fromString(o.value("timestamp").toString(), Qt::ISODate).isValid());
    const auto back = readUpgradeStatusFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 15);
    EXPECT_EQ(back->uuid, QStringLiteral("u-1"));
    EXPECT_EQ(back->filePath, record.filePath);

    // An empty file, an object without fields, a JSON array and malformed JSON must each be
    // rejected rather than read as a default record.
    for (const QByteArray& bad : {QByteArray(), QByteArray("{}"), QByteArray("[1]"), QByteArray("{oops")}) {
        QFile w(path);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write(bad);
        w.close();
        EXPECT_FALSE(readUpgradeStatusFile(path)) << bad.constData();
    }
}

TEST(UpgradeRules, TheStatusRecordRefusesLinksForeignOwnersAndSharedFolders)
{
    using tarsilon::test::freshDir;
    using tarsilon::test::readFile;
    using tarsilon::test::writeFile;
    const QString folder = freshDir(QStringLiteral("status-record/private"));
    // The folder is made private first, because the later checks refuse a record in a folder
    // others may enter.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const QString path = upgradeStatusFileIn(folder);
    EXPECT_EQ(path, folder + QStringLiteral("/UpgradeStatus.json"));
    const UpgradeStatusRecord record{QString(), QStringLiteral("1.2.0"), QStringLiteral("/dl/p.run"),
                                     QStringLiteral("u-1"), 0};
    // Files of the test's own that a planted link points at, one of them a valid record.
    const QString mine = freshDir(QStringLiteral("status-record/mine"));
    ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0700), 0);
    ASSERT_TRUE(writeFile(mine + QStringLiteral("/notes.txt"), "mine"));
    ASSERT_TRUE(writeUpgradeStatusFile(upgradeStatusFileIn(mine), record));
    const QByteArray validRecord = readFile(upgradeStatusFileIn(mine));

    // A link at the record path: not written through, not read through.
    for (const QString& target : {mine + QStringLiteral("/notes.txt"), upgradeStatusFileIn(mine)}) {
        SCOPED_TRACE(target.toStdString());
        // A link is planted at the record path, once to an unrelated file and once to a valid
        // record, to show that neither reading nor writing follows it.
        ASSERT_TRUE(QFile::link(target, path));
        EXPECT_FALSE(writeUpgradeStatusFile(path, record));
        EXPECT_FALSE(readUpgradeStatusFile(path));
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        ASSERT_TRUE(QFile::remove(path));
    }
    // The link targets are compared byte for byte, proving that the refused write did not reach
    // them.
    EXPECT_EQ(readFile(mine + QStringLiteral("/notes.txt")), "mine");
    EXPECT_EQ(readFile(upgradeStatusFileIn(mine)), validRecord);

    // The plain case: a regular file only this user may read.
    ASSERT_TRUE(writeUpgradeStatusFile(path, record));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The written record must be a regular file with mode 0600, and the listing below shows that
    // the write leaves no temporary sibling.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(readUpgradeStatusFile(path));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("UpgradeStatus.json")}) << "no temporary file is left";

    // A folder others may enter is no private folder.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_FALSE(readUpgradeStatusFile(path));
    EXPECT_FALSE(writeUpgradeStatusFile(path, record));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);

    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("handing files to another user needs root");
    // A record that belongs to another user is refused.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    EXPECT_FALSE(readUpgradeStatusFile(path));
    EXPECT_FALSE(writeUpgradeStatusFile(path, record));

    // Elevated, the private folder of the user who asked for root is read, nobody else's.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    // The caller's SUDO_UID and PKEXEC_UID are saved so they can be put back at the end;
    // PKEXEC_UID is cleared so only SUDO_UID decides here.
    const QByteArray sudoUid = qgetenv("SUDO_UID");
    const QByteArray pkexecUid = qgetenv("PKEXEC_UID");
    qunsetenv("PKEXEC_UID");
    qputenv("SUDO_UID", "65534");
    // Running as root with SUDO_UID equal to the folder owner is accepted, a different SUDO_UID is
    // refused, and no SUDO_UID at all is refused too.
    EXPECT_TRUE(readUpgradeStatusFile(path));
    qputenv("SUDO_UID", "1"); // another user asked for root
    EXPECT_FALSE(readUpgradeStatusFile(path));
    qunsetenv("SUDO_UID");
    EXPECT_FALSE(readUpgradeStatusFile(path));
    // isNull tells an unset variable from an empty one, so only variables that were set before are
    // restored.
    if (!sudoUid.isNull())
        qputenv("SUDO_UID", sudoUid);
    if (!pkexecUid.isNull())
        qputenv("PKEXEC_UID", pkexecUid);
}

TEST(UpgradeRules, ProxyChoice)
{
    using P = QNetworkProxy;
    struct Row { const char* label; QList<QNetworkProxy> list; const char* host; int port; };
    // The first usable HTTP proxy wins and SOCKS entries are passed over. An HTTP entry with port
    // 0 or with no host yields no proxy, and later entries are not tried.
    const Row rows[] = {
        {"SOCKS first, HTTP second", {P(P::Socks5Proxy, "socks", 1080), P(P::HttpProxy, "http", 8080)}, "http", 8080},
        {"HTTP port 0 is not used, later entries not looked at",
         {P(P::HttpProxy, "zero", 0), P(P::HttpProxy, "next", 3128)}, "", 0},
        {"no proxy", {P(P::NoProxy)}, "", 0},
        {"empty list", {}, "", 0},
        {"HTTP without host", {P(P::HttpProxy, "", 8080)}, "", 0},
    };
    for (const Row& r : rows) {
        const ProxyChoice c = chooseProxy(r.list);
        EXPECT_EQ(c.host, QLatin1String(r.host)) << r.label;
        EXPECT_EQ(c.port, r.port) << r.label;
        // used() must be true exactly when a positive port was chosen.
        EXPECT_EQ(c.used(), r.port > 0) << r.label;
    }
}

TEST(UpgradeRules, HttpsTargets)
{
    struct Row { const char* url; bool ok; const char* host; int port; const char* path; const char* query; };
    // Only https is accepted, with 443 as the default port. A trailing slash is dropped from the
    // path, IPv6 brackets are removed from the host, and the query is kept percent-encoded.
    const Row rows[] = {
        {"https://update.tarsilon.invalid", true, "update.tarsilon.invalid", 443, "", ""},
        {"https://127.0.0.1:8443/prefix/", true, "127.0.0.1", 8443, "/prefix", ""},
        {"https://[::1]:9000/a/b?sig=x%2By&t=1", true, "::1", 9000, "/a/b", "sig=x%2By&t=1"},
        {"http://update.tarsilon.invalid", false, "", 0, "", ""},
        {"update.tarsilon.invalid/path", false, "", 0, "", ""},
        {"", false, "", 0, "", ""},
        {"ftp://host/file", false, "", 0, "", ""},
    };
    for (const Row& r : rows) {
        HttpsTarget t;
        ASSERT_EQ(parseHttpsUrl(QLatin1String(r.url), &t), r.ok) << r.url;
        if (!r.ok)
            continue;
        EXPECT_EQ(t.host, r.host) << r.url;
        EXPECT_EQ(t.port, r.port) << r.url;
        EXPECT_EQ(t.path, r.path) << r.url;
        EXPECT_EQ(t.query, r.query) << r.url;
    }
}

TEST(UpgradeRules, ServiceAnswers)
{
    struct Hosts { const char* body; const char* url; };
    // Only a server whose code is "public" and whose url is a full https URL is returned. A
    // missing url, a bare host, plain http, a non-list data or non-JSON input each yield an empty
    // string.
    const Hosts hosts[] = {
        {R"({"data":{"servers":[{"code":"internal","url":"https://a"},{"code":"public","url":"https://b:1/p"}]}})",
         "https://b:1/p"},
        {R"({"data":{"servers":[{"code":"internal","url":"https://a"}]}})", ""},
        {R"({"data":{"servers":[{"code":"public"}]}})", ""},
        {R"({"data":{"servers":[{"code":"public","url":"b.example/p"}]}})", ""},
        {R"({"data":{"servers":[{"code":"public","url":"http://b.example"}]}})", ""},
        {R"({"data":[]})", ""},
        {"not json", ""},
    };
    for (const Hosts& h : hosts)
        EXPECT_EQ(parseServerUrl(h.body), QLatin1String(h.url)) << h.body;

    // This reply code alone maps to LatestAlready. SUCCESS without an object in data, any other
    // code, or a non-object reply gives Nothing.
    EXPECT_EQ(parseUpgradeCheck(R"({"code":"CP03007001"})").kind, UpgradeCheckAnswer::LatestAlready);
    EXPECT_EQ(parseUpgradeCheck(R"({"code":"SUCCESS"})").kind, UpgradeCheckAnswer::Nothing);
    EXPECT_EQ(parseUpgradeCheck(R"({"code":"SUCCESS","data":"x"})").kind, UpgradeCheckAnswer::Nothing);
    EXPECT_EQ(parseUpgradeCheck(R"({"code":"OTHER","data":{}})").kind, UpgradeCheckAnswer::Nothing);
    EXPECT_EQ(parseUpgradeCheck("[1]").kind, UpgradeCheckAnswer::Nothing);
    // fileSize sent as the string "512" is still read as 512, and every other field keeps its
    // default, as the comparison with a default-built RemotePackageInfo shows.
    const UpgradeCheckAnswer small = parseUpgradeCheck(R"({"code":"SUCCESS","data":{"fileSize":"512"}})");
    ASSERT_EQ(small.kind, UpgradeCheckAnswer::Package);
    RemotePackageInfo expected;
    expected.fileSize = 512;
    EXPECT_EQ(small.package, expected);
    const UpgradeCheckAnswer full = parseUpgradeCheck(
        R"({"code":"SUCCESS","data":{"uuid":"u","softMark":"m","version":"2.0.0","fid":"f","fileUrl":"https://x/p",)"
        R"("fileSize":2048,"fileName":"p.run","fileMd5":"AB","versionCode":12,"remark":"r","allRemark":"a"}})");
    EXPECT_EQ(full.package.uuid, QStringLiteral("u"));
    EXPECT_EQ(full.package.fileSize, 2048);
    EXPECT_EQ(full.package.versionCode, 12);
    EXPECT_EQ(full.package.allRemark, QStringLiteral("a"));
    // A fractional versionCode is read as 0 and a numeric uuid as empty, instead of being
    // converted.
    EXPECT_EQ(parseUpgradeCheck(R"({"code":"SUCCESS","data":{"versionCode":1.5,"uuid":7}})").package.versionCode, 0);
    EXPECT_TRUE(parseUpgradeCheck(R"({"code":"SUCCESS","data":{"uuid":7}})").package.uuid.isEmpty());

    EXPECT_EQ(parseFeedbackUrl(R"({"code":"SUCCESS","data":"https://f"})").value_or("none"), QStringLiteral("https://f"));
    EXPECT_FALSE(parseFeedbackUrl(R"({"code":"SUCCESS"})"));

    struct Code { int status; const char* code; };
    // Statuses 13 and 18 share "04", and status 0 gives the same "02" as status 7.
    for (const Code& c : {Code{7, "02"}, Code{17, "03"}, Code{13, "04"}, Code{18, "04"}, Code{19, "05"}, Code{0, "02"}})
        EXPECT_EQ(upgradeReplyCode(c.status), QLatin1String(c.code)) << c.status;

    // A fixed input, with both numbers, pins the exact digest so any change to how the checksum is
    // built shows here.
    EXPECT_EQ(checkSum(QStringLiteral("abc"), 12, 34), QByteArray("c9b359951c09c5d04de4f852746671ab2b2d0994"));
}
