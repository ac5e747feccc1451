/*
 * Tests for RegistryStore, which keeps registry-style keys and values in one INI hive file per
 * hive. They check where each hive lives and its file mode, that awkward names and values read
 * back exactly, and that names ignore case. They also check that two processes writing the same
 * hive keep each other's values, and that a hive that does not parse is left alone by reads and
 * copied aside by the next write. A hive that cannot be opened for lack of descriptors is not
 * treated as damaged. With Elevation faked to uid 0, only a root-owned hive that nobody else may
 * write is read.
 */
#include "os/RegistryStore.h"

#include "os/Elevation.h"
#include "DescriptorExhaustion.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using tarsilon::os::Elevation;
using tarsilon::os::RegistryStore;
using namespace tarsilon::test;

namespace {

using Hive = RegistryStore::Hive;

// Returns the whole file, or an empty array when it cannot be opened, so a missing file compares
// equal to an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// For its lifetime, Elevation reports an effective uid of 0 whatever the process really runs as;
// the destructor clears that override with std::nullopt.
struct ElevatedForTest
{
    ElevatedForTest() { Elevation::setEffectiveUidForTesting(0); }
    ~ElevatedForTest() { Elevation::setEffectiveUidForTesting(std::nullopt); }
};

} // namespace

// The expected paths come from XDG_DATA_HOME and TARSILON_MACHINE_ROOT, so the test relies on the
// environment the test run sets up.
TEST(RegistryStore, HivesLiveUnderTheUserAndMachineRoots)
{
    EXPECT_EQ(RegistryStore::hivePath(Hive::CurrentUser),
              qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tarsilon/registry/HKCU.ini"));
    EXPECT_EQ(RegistryStore::hivePath(Hive::LocalMachine),
              qEnvironmentVariable("TARSILON_MACHINE_ROOT") + QStringLiteral("/registry/HKLM.ini"));

    RegistryStore user(Hive::CurrentUser);
    ASSERT_TRUE(user.setValue(QStringLiteral("Software\\Org\\Tarsilon"), QStringLiteral("Path"), QStringLiteral("/opt/x")));
    // A second, fresh store reads the value back, so it must have reached the file and not only
    // the first store's memory.
    EXPECT_EQ(RegistryStore(Hive::CurrentUser).stringValue(QStringLiteral("Software\\Org\\Tarsilon"), QStringLiteral("Path")),
              QStringLiteral("/opt/x"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(user.filePath()).constData(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permissions: read and write for
    // the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegistryStore, KeysAndValuesWithSpecialCharactersReadBackAsWritten)
{
    const QString file = freshDir(QStringLiteral("registry/roundtrip")) + QStringLiteral("/HKCU.ini");
    // The key holds characters that INI syntax gives meaning to (semicolon, equals sign, slash,
    // brackets) plus non-ASCII letters.
    const QString key = QStringLiteral("Software\\Org Name; x=1\\Pro/duct [beta] \u00e9\u4e2d");
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("Path"), QStringLiteral("/home/u/Tarsilon App")},
        {QStringLiteral("comma"), QStringLiteral("a,b;c=d")},
        {QStringLiteral("quotes\\back"), QStringLiteral("say \"hi\" \\ there\\")},
        {QStringLiteral("blanks"), QStringLiteral("  lead and trail  ")},
        {QStringLiteral("lines"), QStringLiteral("one\ntwo\r\nthree\tfour")},
        {QStringLiteral("at"), QStringLiteral("@Variant(x)")},
        {QStringLiteral("control"), QString(QChar(1)) + QStringLiteral("abc")},
        {QStringLiteral("unicode \u00fc/\u4e2d=x"), QStringLiteral("\u00fc\u4e2d\U0001F600")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("brackets"), QStringLiteral("[Section]")},
        // A folder whose name holds bytes that are not UTF-8 (the file-name codec's U+DC80..U+DCFF).
        {QStringLiteral("InstallLocation"), QStringLiteral("/opt/T") + QChar(0xDCE9) + QStringLiteral("a/b") + QChar(0xDCFF)},
    };
    {
        // The writing store lives in its own block, so the reads below go through a new store that
        // can only see what was written to the file.
        RegistryStore store(Hive::CurrentUser, file);
        for (const auto& v : values)
            ASSERT_TRUE(store.setValue(key, v.first, v.second)) << v.first.toStdString();
    }
    RegistryStore store(Hive::CurrentUser, file);
    for (const auto& v : values) {
        const auto read = store.value(key, v.first);
        ASSERT_TRUE(read.has_value()) << v.first.toStdString();
        EXPECT_EQ(*read, v.second) << v.first.toStdString();
    }
    QStringList names;
    for (const auto& v : values)
        names << v.first;
    // QStringList equality compares order too, so value names must come back in the order they
    // were first written.
    EXPECT_EQ(store.valueNames(key), names);
    // Only the direct child of Software is listed, by its own name and not its full path.
    EXPECT_EQ(store.subKeys(QStringLiteral("Software")), QStringList{QStringLiteral("Org Name; x=1")});
    EXPECT_TRUE(store.keyExists(QStringLiteral("software\\org name; x=1"))); // names ignore case
    EXPECT_EQ(store.stringValue(key.toUpper(), QStringLiteral("PATH")), QStringLiteral("/home/u/Tarsilon App"));
    EXPECT_FALSE(store.value(key, QStringLiteral("missing")).has_value());
    EXPECT_FALSE(store.value(QStringLiteral("Software\\Other"), QStringLiteral("Path")).has_value());

    // Overwrite, remove a value, remove the key with its sub-keys.
    ASSERT_TRUE(store.setValue(key, QStringLiteral("path"), QStringLiteral("new")));
    // The write to "path" replaced "Path", since value names ignore case.
    EXPECT_EQ(store.stringValue(key, QStringLiteral("Path")), QStringLiteral("new"));
    ASSERT_TRUE(store.removeValue(key, QStringLiteral("comma")));
    EXPECT_FALSE(store.value(key, QStringLiteral("comma")).has_value());
    ASSERT_TRUE(store.setValue(QStringLiteral("Software\\Kept"), QStringLiteral("v"), QStringLiteral("1")));
    // Removing the key takes its sub-keys with it, while the sibling Software\Kept stays readable.
    ASSERT_TRUE(store.removeKey(QStringLiteral("Software\\Org Name; x=1")));
    EXPECT_FALSE(store.keyExists(key));
    EXPECT_EQ(store.stringValue(QStringLiteral("Software\\Kept"), QStringLiteral("v")), QStringLiteral("1"));

    QString error;
    // An empty key or an empty value name is refused, and the error text is filled in.
    EXPECT_FALSE(store.setValue(QString(), QStringLiteral("x"), QStringLiteral("y"), &error));
    EXPECT_FALSE(store.setValue(QStringLiteral("K"), QString(), QStringLiteral("y"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(RegistryStore, TwoWritingProcessesBothKeepTheirValues)
{
    const QString file = freshDir(QStringLiteral("registry/writers")) + QStringLiteral("/HKCU.ini");
    const QString writer = QStringLiteral(TARSILON_TEST_BIN_DIR "/TarsilonOsRegistryWriter");
    // Each process writes 40 values under its own prefix. The hive must end with all 80, so no
    // write may replace the file from a copy that lacks the other process's values.
    const int count = 40;
    QProcess a, b;
    a.start(writer, {file, QStringLiteral("Software\\Shared"), QStringLiteral("a"), QString::number(count)});
    b.start(writer, {file, QStringLiteral("Software\\Shared"), QStringLiteral("b"), QString::number(count)});
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    const RegistryStore store(Hive::CurrentUser, file);
    EXPECT_EQ(store.valueNames(QStringLiteral("Software\\Shared")).size(), 2 * count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(store.stringValue(QStringLiteral("Software\\Shared"), QStringLiteral("a%1").arg(i)), QString::number(i));
        EXPECT_EQ(store.stringValue(QStringLiteral("Software\\Shared"), QStringLiteral("b%1").arg(i)), QString::number(i));
    }
}

TEST(RegistryStore, AHiveThatDoesNotParseReadsEmptyAndIsKeptAsideAtTheNextWrite)
{
    struct Case
    {
        const char* name;
        QByteArray content;
    };
    // The explicit length makes QByteArray keep the bytes past the NUL instead of stopping there.
    // The other cases are invalid UTF-8, a value before any section, an unclosed quote and an
    // unclosed section header.
    const Case cases[] = {
        {"nul", QByteArray("[Software\\A]\nPath=x\0y\n", 21)},
        {"utf8", QByteArray("[Software\\A]\nPath=\xff\xfe\n")},
        {"no section", QByteArray("Path=x\n")},
        {"open quote", QByteArray("[Software\\A]\nPath=\"x\n")},
        {"open section", QByteArray("[Software\\A\nPath=x\n")},
    };
    for (const Case& c : cases) {
        // Spaces become dashes in the folder name, so the "no section" case uses
        // registry/damaged-no-section.
        const QString folder = freshDir(QStringLiteral("registry/damaged-") + QString::fromLatin1(c.name).replace(' ', '-'));
        const QString file = folder + QStringLiteral("/HKCU.ini");
        ASSERT_TRUE(writeFile(file, c.content));
        RegistryStore store(Hive::CurrentUser, file);
        EXPECT_FALSE(store.value(QStringLiteral("Software\\A"), QStringLiteral("Path")).has_value()) << c.name;
        EXPECT_EQ(readAll(file), c.content) << c.name; // reading leaves it alone

        ASSERT_TRUE(store.setValue(QStringLiteral("Software\\B"), QStringLiteral("v"), QStringLiteral("1"))) << c.name;
        // The damaged content must be kept byte for byte in exactly one HKCU.ini.damaged-* file,
        // and the new hive then holds the value just written.
        const QStringList aside = QDir(folder).entryList({QStringLiteral("HKCU.ini.damaged-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.name;
        EXPECT_EQ(readAll(folder + QLatin1Char('/') + aside.first()), c.content) << c.name;
        EXPECT_EQ(store.stringValue(QStringLiteral("Software\\B"), QStringLiteral("v")), QStringLiteral("1")) << c.name;
    }
}

TEST(RegistryStore, AHiveTheSystemCannotReadIsNeitherKeptAsideNorReplaced)
{
    // Each count of free descriptors fails another step: the lock, the hive's open, the new file.
    for (int spare = 0; spare <= 4; ++spare) {
        SCOPED_TRACE(spare);
        const QString folder = freshDir(QStringLiteral("registry/exhausted-%1").arg(spare));
        const QString file = folder + QStringLiteral("/HKCU.ini");
        RegistryStore store(Hive::CurrentUser, file);
        ASSERT_TRUE(store.setValue(QStringLiteral("Software\\A"), QStringLiteral("Path"), QStringLiteral("/opt/a")));
        {
            // The store is left with only `spare` free descriptors, so the write may fail at any
            // step. Either way, Software\A must stay readable and nothing may be set aside, since
            // a hive that could not be opened is not a damaged one.
            DescriptorExhaustion exhaustion(spare);
            ASSERT_TRUE(exhaustion.active());
            (void)store.setValue(QStringLiteral("Software\\B"), QStringLiteral("v"), QStringLiteral("1"));
        }
        EXPECT_EQ(store.stringValue(QStringLiteral("Software\\A"), QStringLiteral("Path")), QStringLiteral("/opt/a"));
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("HKCU.ini.damaged-*")}, QDir::Files), QStringList());
    }
}

// The hive is first written without elevation, so it is owned by whoever runs the test.
TEST(RegistryStore, ElevatedReadsOnlyRootOwnedHivesNobodyElseMayWrite)
{
    const QString folder = freshDir(QStringLiteral("registry/trust"));
    const QString file = folder + QStringLiteral("/HKLM.ini");
    RegistryStore store(Hive::LocalMachine, file);
    ASSERT_TRUE(store.setValue(QStringLiteral("Software\\A"), QStringLiteral("Path"), QStringLiteral("/opt/a")));
    const QByteArray path = QFile::encodeName(file);
    ElevatedForTest elevated;
    if (::geteuid() == 0) {
        EXPECT_EQ(store.stringValue(QStringLiteral("Software\\A"), QStringLiteral("Path")), QStringLiteral("/opt/a"));
        // Group write permission (0664) alone is enough for the elevated read to ignore the hive.
        ASSERT_EQ(::chmod(path.constData(), 0664), 0);
        EXPECT_FALSE(store.value(QStringLiteral("Software\\A"), QStringLiteral("Path")).has_value());
        ASSERT_EQ(::chmod(path.constData(), 0644), 0);
        // Ownership is handed to uid 65534, so the next read also sees a hive not owned by root.
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    }
    // Owned by someone other than root (the test user when not root).
    EXPECT_FALSE(store.value(QStringLiteral("Software\\A"), QStringLiteral("Path")).has_value());

    // A write keeps the untrusted hive aside and starts a new one.
    ASSERT_TRUE(store.setValue(QStringLiteral("Software\\B"), QStringLiteral("v"), QStringLiteral("1")));
    // The write sets exactly one untrusted copy aside. Only when the test runs as root is the new
    // hive owned by root, so only then can the value be read back.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("HKLM.ini.damaged-*")}, QDir::Files).size(), 1);
    if (::geteuid() == 0) {
        EXPECT_EQ(store.stringValue(QStringLiteral("Software\\B"), QStringLiteral("v")), QStringLiteral("1"));
    }
}
