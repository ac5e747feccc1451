// The settings file as viewer processes see it: each case runs PrefStoreProbe processes in a fresh
// per-user folder.
#include "TestFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using tarsilon::test::writeFile;

namespace {

// An empty array stands for a file that is missing or cannot be opened, so a missing file compares
// as empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes a first start must write, compared byte for byte: any change to keys, order, comments
// or defaults needs this file updated too.
QByteArray golden()
{
    return readAll(QStringLiteral(TARSILON_TEST_SOURCE_DIR "/tests/golden/TarsilonSettings.first-start.ini"));
}

// A fresh home with its own config and data folders, and the locale of an English-speaking user.
class Home
{
public:
    // Each test passes its own name, which gives every test a separate folder under the temporary
    // root.
    explicit Home(const QString& name) : m_root(tarsilon::test::tempRoot() + QStringLiteral("/settings-") + name)
    {
        QDir().mkpath(m_root + QStringLiteral("/home"));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_root + QStringLiteral("/home"));
        // settingsFile() expects the store to put its file under XDG_CONFIG_HOME/Tarsilon, so this
        // variable decides where the probes read and write.
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_root + QStringLiteral("/data"));
        // The locale variables are fixed and the message-language ones removed, so the written
        // file, which is compared with the golden one, does not depend on the locale of the
        // machine running the tests.
        m_env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        m_env.remove(QStringLiteral("LANGUAGE"));
        m_env.remove(QStringLiteral("LC_MESSAGES"));
    }
    QString root() const { return m_root; }
    QString configDir() const { return m_root + QStringLiteral("/config/Tarsilon"); }
    QString settingsFile() const { return configDir() + QStringLiteral("/TarsilonSettings.ini"); }
    const QProcessEnvironment& env() const { return m_env; }
    // Takes effect only for probes started afterwards, since each Probe copies the environment
    // when it starts.
    void setVariable(const QString& name, const QString& value) { m_env.insert(name, value); }

private:
    QString m_root;
    QProcessEnvironment m_env;
};

// One probe process driven line by line.
class Probe
{
public:
    Probe(const Home& home, const QString& program = QStringLiteral(TARSILON_TEST_BIN_DIR "/PrefStoreProbe"),
          const QStringList& arguments = QStringList())
    {
        m_process.setProcessEnvironment(home.env());
        // Starts without waiting; callers wait for the ready line before sending commands.
        m_process.start(program, arguments);
    }
    ~Probe()
    {
        // A probe still running when its object goes away, for example after a failed expectation,
        // is killed so that no process is left behind.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits for a line (output so far included) that starts with `prefix`; returns it.
    QString waitFor(const QString& prefix, int timeoutMs = 15000)
    {
        // Polls until the prefix shows up, collecting both stdout and stderr each round so that
        // errors() holds the process's messages. Matched lines stay in m_output until forget()
        // removes them, so waiting twice for the same prefix returns at once. On timeout the
        // expectation fails and a null QString is returned.
        const bool found = tarsilon::test::waitUntil([&] {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            m_errors += QString::fromUtf8(m_process.readAllStandardError());
            return !find(prefix).isNull();
        }, timeoutMs);
        EXPECT_TRUE(found) << "waiting for '" << prefix.toStdString() << "'; output: " << m_output.toStdString()
                           << " errors: " << m_errors.toStdString();
        return find(prefix);
    }
    // Writes without waiting; the replies are collected by waitFor.
    void send(const QString& line) { m_process.write((line + QLatin1Char('\n')).toUtf8()); }
    // A text is sent as its UTF-8 bytes, which the probe then decodes as a file name.
    void set(const QString& key, const QString& value) { setBytes(key, value.toUtf8()); }
    QString get(const QString& key) { return QString::fromUtf8(getBytes(key)); }
    // A value as a file name's bytes.
    void setBytes(const QString& key, const QByteArray& value)
    {
        // Percent-encoding keeps the value as one word; a line break becomes %0A, so it cannot end
        // the command early.
        send(QStringLiteral("set %1 %2").arg(key, QString::fromLatin1(value.toPercentEncoding())));
        waitFor(QStringLiteral("done ") + key);
        // The done line is removed so that the next set of the same key waits for a new reply
        // instead of matching this one.
        forget(QStringLiteral("done ") + key);
    }
    QByteArray getBytes(const QString& key)
    {
        send(QStringLiteral("get ") + key);
        // The trailing space in the prefix limits the match to this key's reply.
        const QString line = waitFor(QStringLiteral("value %1 ").arg(key));
        forget(line);
        // Field 2 of "value <key> <encoded>" is the percent-encoded value; decoding it gives the
        // raw bytes the probe reported.
        return QByteArray::fromPercentEncoding(line.section(QLatin1Char(' '), 2).toLatin1());
    }
    void quit()
    {
        send(QStringLiteral("quit"));
        // stderr is read again after the exit so that errors() also holds messages written while
        // the probe was shutting down.
        EXPECT_TRUE(m_process.waitForFinished(60000));
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        EXPECT_EQ(m_process.exitCode(), 0);
    }
    QString errors() const { return m_errors; }

private:
    // Returns the first line that starts with the prefix, or a null QString when there is none;
    // callers tell the two apart with isNull.
    QString find(const QString& prefix) const
    {
        for (const QString& line : m_output.split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix))
                return line;
        }
        return QString();
    }
    // Removes the first occurrence of the line together with the line break after it.
    void forget(const QString& line) { m_output.remove(m_output.indexOf(line), line.size() + 1); }

    QProcess m_process;
    QString m_output;
    QString m_errors;
};

// Runs the probe's init mode to completion. A failed ASSERT here ends only this helper, not the
// calling test.
void runInit(const Home& home, const QString& program = QStringLiteral(TARSILON_TEST_BIN_DIR "/PrefStoreProbe"))
{
    QProcess p;
    p.setProcessEnvironment(home.env());
    p.start(program, {QStringLiteral("init")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}

} // namespace

// Starts from a folder with no settings file; the init probe must write exactly the golden bytes.
TEST(SettingsFile, FirstStartWritesEveryKeyWithItsDefault)
{
    Home home(QStringLiteral("first"));
    runInit(home);
    EXPECT_EQ(readAll(home.settingsFile()), golden());
}

TEST(SettingsFile, FirstStartFromTheShippedTemplate)
{
    // The probe next to a ZornaConfig folder holding the shipped template, as the installed viewer.
    Home home(QStringLiteral("template"));
    const QString app = home.root() + QStringLiteral("/app");
    QDir().mkpath(app + QStringLiteral("/ZornaConfig"));
    // The probe is copied next to the template so that it finds ZornaConfig beside its own
    // executable. The result must still match the golden file, so the template and the built-in
    // defaults cannot drift apart.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARSILON_TEST_BIN_DIR "/PrefStoreProbe"), app + QStringLiteral("/PrefStoreProbe")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARSILON_SOURCE_DIR "/resources/ZornaConfig/TarsilonSettings.ini"),
                            app + QStringLiteral("/ZornaConfig/TarsilonSettings.ini")));
    runInit(home, app + QStringLiteral("/PrefStoreProbe"));
    EXPECT_EQ(readAll(home.settingsFile()), golden());
}

TEST(SettingsFile, OlderKeysFillTheirSuccessorsAndAreNotWrittenBack)
{
    Home home(QStringLiteral("legacy"));
    // The file holds a user comment, legacy keys and an unknown section.
    ASSERT_TRUE(writeFile(home.settingsFile(), "; my own comment\n[Common]\nMouseSensitivity=1.6\n[FlyMode]\nDefaultSpeed=3.5\n"
                                               "DefaultSpeedMode=Absolute\n[Extra]\nKey=1\n"));
    runInit(home);
    const QByteArray text = readAll(home.settingsFile());
    // The legacy MouseSensitivity of 1.6 becomes 80.0 in both rotation keys, hence exactly two
    // matches.
    EXPECT_EQ(text.count("\nRotationSensitivity=80.0\n"), 2);
    EXPECT_TRUE(text.contains("\nKeyboardNavigationDefaultSpeed=3.5\n"));
    EXPECT_TRUE(text.contains("\nKeyboardNavigationDefaultSpeedMode=Absolute\n"));
    EXPECT_TRUE(text.contains("\nWheelNavigationDefaultSpeed=2.0\n"));
    // The Common section is still written but is left empty, directly followed by SystemMonitor.
    EXPECT_TRUE(text.contains("\n[Common]\n\n[SystemMonitor]\n"));
    // Legacy keys, unknown sections and user comments are not carried into the rewritten file.
    for (const char* gone : {"MouseSensitivity", "\nDefaultSpeed", "[Extra]", "my own comment"})
        EXPECT_FALSE(text.contains(gone)) << gone;
}

TEST(SettingsFile, UnreadableFileIsKeptAsideNotReplaced)
{
    const QByteArray damaged[] = {
        QByteArray("[Interaction\nthis line has no equals sign\n"),
        QByteArray("[Application]\nLanguage=\xff\xfe\x00\x01 binary\n", 32),
    };
    int n = 0;
    for (const QByteArray& content : damaged) {
        Home home(QStringLiteral("damaged%1").arg(n++));
        ASSERT_TRUE(writeFile(home.settingsFile(), content));
        runInit(home);
        const QStringList kept = QDir(home.configDir()).entryList({QStringLiteral("TarsilonSettings.ini.damaged-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << content.constData();
        // The kept file's name ends in a UTC timestamp: eight date digits, T, six time digits and
        // Z.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^TarsilonSettings\\.ini\\.damaged-\\d{8}T\\d{6}Z$")).match(kept.first()).hasMatch())
            << kept.first().toStdString();
        // The copy set aside must hold the damaged bytes unchanged.
        EXPECT_EQ(readAll(QDir(home.configDir()).filePath(kept.first())), content);
        EXPECT_EQ(readAll(home.settingsFile()), golden()) << "defaults are used after keeping the file aside";
    }
}

TEST(SettingsFile, AFileTheSystemCannotReadStaysAndIsTakenOverLater)
{
    // Each count of free descriptors fails another step: the lock, the open, the private copy, the
    // read back, or none.
    for (int spare = 0; spare <= 6; ++spare) {
        SCOPED_TRACE(spare);
        Home home(QStringLiteral("exhausted%1").arg(spare));
        {
            // With 0 to 6 spare descriptors: the first probe writes Language=de_DE under normal
            // limits, and the second starts starved, sets fileDir while starved, and then gets its
            // descriptors back.
            Probe probe(home);
            probe.waitFor(QStringLiteral("ready"));
            probe.set(QStringLiteral("language"), QStringLiteral("de_DE"));
            probe.quit();
        }
        const QByteArray before = readAll(home.settingsFile());
        ASSERT_TRUE(before.contains("\nLanguage=de_DE\n"));

        Probe probe(home, QStringLiteral(TARSILON_TEST_BIN_DIR "/PrefStoreProbe"),
                    {QStringLiteral("exhausted"), QString::number(spare)});
        probe.waitFor(QStringLiteral("ready"));
        const QString language = probe.get(QStringLiteral("language"));
        // de_DE when the file could still be read, en_US when the defaults had to be used; in the
        // second case the file must be left exactly as it was.
        EXPECT_TRUE(language == QLatin1String("de_DE") || language == QLatin1String("en_US")) << language.toStdString();
        if (language != QLatin1String("de_DE"))
            EXPECT_EQ(readAll(home.settingsFile()), before) << "written over while it could not be read";
        // The change made while starved is kept in memory in either case.
        EXPECT_EQ(probe.get(QStringLiteral("fileDir")), QStringLiteral("/exhausted"));

        // With descriptors again, the next save takes the file's values and adds this process's changes.
        probe.set(QStringLiteral("zoom"), QStringLiteral("12"));
        EXPECT_EQ(probe.get(QStringLiteral("language")), QStringLiteral("de_DE"));
        probe.quit();
        const QByteArray after = readAll(home.settingsFile());
        for (const char* line : {"\nLanguage=de_DE\n", "\nZoomSensitivity=12.0\n", "\nLastOpenFileDialogDirectory=/exhausted\n"})
            EXPECT_TRUE(after.contains(line)) << line << "\n" << after.constData();
        // Running out of descriptors must not be taken for a damaged file, so nothing is kept
        // aside.
        EXPECT_EQ(QDir(home.configDir()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files), QStringList());
    }
}

TEST(SettingsFile, TextsReadBackIdenticallyInTheNextProcess)
{
    Home home(QStringLiteral("roundtrip"));
    // Characters that INI syntax gives meaning to (comma, semicolon, quotes, backslash, equals
    // sign and @), plus non-ASCII text.
    const QString language = QStringLiteral("x,y;\"z\"\\w=@ 中文");
    const QString folder = QStringLiteral("/data/a,b;c \"d\"/ü");
    {
        Probe probe(home);
        probe.waitFor(QStringLiteral("ready"));
        probe.set(QStringLiteral("language"), language);
        probe.set(QStringLiteral("fileDir"), folder);
        // A path with line breaks is refused, so it can neither add an Application section nor
        // replace the folder set just before.
        probe.set(QStringLiteral("fileDir"), QStringLiteral("/evil\n[Application]\nLanguage=xx"));
        EXPECT_EQ(probe.get(QStringLiteral("fileDir")), folder) << "a line break is refused in a path";
        probe.quit();
    }
    Probe next(home);
    next.waitFor(QStringLiteral("ready"));
    EXPECT_EQ(next.get(QStringLiteral("language")), language);
    EXPECT_EQ(next.get(QStringLiteral("fileDir")), folder);
    next.quit();
}

TEST(SettingsFile, FolderNamesThatAreNotUtf8AreKeptByteForByte)
{
    // Every folder the settings keep is that folder after a restart, never a neighbour "dir?": the file
    // dialogs' last folders, the download root, the panorama import folder.
    const struct
    {
        const char* key;
        QByteArray suffix; // what the key's form appends
    } keys[] = {{"fileDir", {}}, {"folderDir", {}}, {"downloadRoot", "/TarsilonDownload"}, {"panoramaDir", {}}};
    // Raw-byte folder names that are not valid UTF-8 text; each must come back unchanged.
    const QByteArray folders[] = {QByteArray("/data/dir\xe9"), QByteArray("/data/\xff\xfe" "A/b\xe9" "9"),
                                  QByteArray("/data/\xe4\xb8/\xe4\xb8\xad")};
    // One home serves all the folders: each round overwrites the previous round's values, and the
    // next probe must read the new ones.
    Home home(QStringLiteral("bytes"));
    for (const QByteArray& folder : folders) {
        SCOPED_TRACE(folder.toHex().constData());
        {
            Probe probe(home);
            probe.waitFor(QStringLiteral("ready"));
            for (const auto& k : keys)
                probe.setBytes(QLatin1String(k.key), folder);
            probe.quit();
        }
        // A byte that is not UTF-8 must not have been replaced with a question mark in the file.
        EXPECT_FALSE(readAll(home.settingsFile()).contains("/data/dir?")) << readAll(home.settingsFile()).constData();
        Probe next(home);
        next.waitFor(QStringLiteral("ready"));
        for (const auto& k : keys)
            EXPECT_EQ(next.getBytes(QLatin1String(k.key)), folder + k.suffix) << k.key;
        next.quit();
    }
}

TEST(SettingsFile, FoldersWrittenBeforeReadAsBefore)
{
    Home home(QStringLiteral("bytes-older"));
    // The \\xe9 here is a Qt INI escape written as text, not a raw byte. It sits next to a literal
    // '?' and raw UTF-8 bytes.
    ASSERT_TRUE(writeFile(home.settingsFile(), "[Application]\nLastOpenFileDialogDirectory=/data/dir?\\xe9/\xe4\xb8\xad\n"));
    Probe probe(home);
    probe.waitFor(QStringLiteral("ready"));
    // The escape is read as a character and comes back as its two UTF-8 bytes, while the '?' and
    // the raw UTF-8 stay as they were.
    EXPECT_EQ(probe.getBytes(QStringLiteral("fileDir")), QByteArray("/data/dir?\xc3\xa9/\xe4\xb8\xad"));
    probe.quit();
}

TEST(SettingsFile, TwoProcessesChangingDifferentKeysBothKeepTheirChange)
{
    Home home(QStringLiteral("shared"));
    Probe a(home);
    a.waitFor(QStringLiteral("ready"));
    Probe b(home);
    b.waitFor(QStringLiteral("ready"));

    // Both change a key at the same moment; each must end up with the other's change too.
    a.send(QStringLiteral("set cpu false"));
    b.send(QStringLiteral("set language de_DE"));
    a.waitFor(QStringLiteral("done cpu"));
    b.waitFor(QStringLiteral("done language"));
    // Each process learns of the other's change through a change line, not through its own setter.
    a.waitFor(QStringLiteral("changed language de_DE"));
    b.waitFor(QStringLiteral("changed cpu false"));

    // A change while the other process is idle reaches it through the file.
    b.set(QStringLiteral("zoom"), QStringLiteral("12"));
    // Process a, idle since its own set, reports b's zoom with one decimal.
    a.waitFor(QStringLiteral("changed zoom 12.0"));
    a.quit();
    b.quit();

    // After both have quit, the file holds all three changes, so neither save overwrote the
    // other's key.
    const QByteArray text = readAll(home.settingsFile());
    EXPECT_TRUE(text.contains("\nCpuVisible=false\n"));
    EXPECT_TRUE(text.contains("\nLanguage=de_DE\n"));
    EXPECT_TRUE(text.contains("\nZoomSensitivity=12.0\n"));
}

TEST(SettingsFile, FailedSaveKeepsTheValueAndReportsIt)
{
    Home home(QStringLiteral("blocked"));
    // A plain file at the config folder's path makes creating the folder fail.
    ASSERT_TRUE(writeFile(home.configDir(), "a file where the config folder should be"));
    Probe probe(home);
    probe.waitFor(QStringLiteral("ready"));
    probe.set(QStringLiteral("language"), QStringLiteral("fr_FR"));
    // The setting keeps the new value in memory even though it could not be saved.
    EXPECT_EQ(probe.get(QStringLiteral("language")), QStringLiteral("fr_FR"));
    probe.quit();
    EXPECT_TRUE(probe.errors().contains(QStringLiteral("SettingsStore::save() - 无法创建配置目录:"))) << probe.errors().toStdString();
    // The file that is in the way is left untouched.
    EXPECT_EQ(readAll(home.configDir()), QByteArray("a file where the config folder should be"));
}

TEST(SettingsFile, NoCopyIsReadBackFromATemporaryFolderAnotherAccountMayChange)
{
    // Qt reads the parsed copy back by name: the owner of a sticky folder, or anyone in a folder without the
    // sticky bit, could put other settings in its place first.
    struct Row
    {
        const char* name;
        mode_t mode;
        bool othersFolder;
    };
    // Modes 01777 and 0777 differ only in the sticky bit. The first row also hands the folder to
    // another account, which needs root.
    for (const Row& row : {Row{"sticky-of-another-account", 01777, true}, Row{"writable-by-everyone", 0777, false}}) {
        SCOPED_TRACE(row.name);
        if (row.othersFolder && ::geteuid() != 0) {
            std::cout << "[ row skipped ] " << row.name << ": a folder of another account needs root\n";
            continue;
        }
        Home home(QString::fromLatin1(row.name));
        {
            Probe probe(home);
            probe.waitFor(QStringLiteral("ready"));
            probe.set(QStringLiteral("language"), QStringLiteral("de_DE"));
            probe.quit();
        }
        const QString shared = home.root() + QStringLiteral("/shared");
        const QByteArray native = QFile::encodeName(shared);
        QDir(shared).removeRecursively();
        // mkdir's mode is reduced by the umask, so chmod sets the wanted mode afterwards.
        ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
        ASSERT_EQ(::chmod(native.constData(), row.mode), 0);
        if (row.othersFolder)
            ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
        // Non-blocking, so the read loop below ends once the queued events are drained;
        // close-on-exec, so the probe does not inherit the watch.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        // Both created files and files moved in are recorded, which covers a copy written in place
        // and one renamed into the folder.
        ASSERT_GE(::inotify_add_watch(watch, native.constData(), IN_CREATE | IN_MOVED_TO), 0);

        // Qt takes its temporary folder from TMPDIR, and the probe started after this line sees
        // the shared folder.
        home.setVariable(QStringLiteral("TMPDIR"), shared);
        Probe probe(home);
        probe.waitFor(QStringLiteral("ready"));
        // Reading and saving must still work with TMPDIR pointing here.
        EXPECT_EQ(probe.get(QStringLiteral("language")), QStringLiteral("de_DE"));
        probe.set(QStringLiteral("zoom"), QStringLiteral("12"));
        probe.quit();
        EXPECT_TRUE(readAll(home.settingsFile()).contains("\nLanguage=de_DE\n"));

        QStringList made;
        // Aligned so that the buffer can be read as inotify_event records.
        alignas(inotify_event) char buffer[8192];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                made << QString::fromLocal8Bit(event->name);
                // Each record is the fixed header followed by len bytes of name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        // Joins the names of everything made in the shared folder; the result is empty when the
        // probe created nothing there.
        EXPECT_EQ(made.join(QStringLiteral(", ")).toStdString(), "") << "made in the shared folder";
        const QString fallback = home.root() + QStringLiteral("/home/.cache/TarsilonSetup");
        // The folder under the test home's cache must also be empty, hidden entries included.
        EXPECT_EQ(QDir(fallback).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}
