/*
 * Keeps registry-style keys and named string values in one INI-like hive file per hive. Every read
 * loads and parses the whole file anew through loadHive. loadHive refuses symlinks, non-regular or
 * oversized files, and, when elevated, files not owned by root or writable by group or others;
 * each of these reads as empty. Writes go through modifyHive: it takes a lock file, reloads the
 * hive, moves an unusable hive aside, applies an edit lambda and replaces the file atomically.
 * Keys are backslash-separated paths matched by case folding, and each key keeps the spelling it
 * was first written with.
 */
#include "os/RegistryStore.h"

#include "os/Elevation.h"
#include "os/FileMove.h"
#include "os/IniFormat.h"
#include "os/KnownFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsilon::os {

namespace {

Q_LOGGING_CATEGORY(lcRegistry, "tarsilon.os.registry")

constexpr qint64 kMaxHiveBytes = 4 * 1024 * 1024;
// QLockFile may take over a lock file older than this, as left by a holder that did not release
// it.
constexpr int kStaleLockMs = 10000;
const QChar kSeparator = QLatin1Char('\\');

// Value names are unique under case folding, and values keep the order in which they were added.
struct Key
{
    QString path; // as first written
    QList<QPair<QString, QString>> values;
};

// Keys by their case-folded path.
using HiveData = std::map<QString, Key>;

QStringList splitKey(const QString& key)
{
    // Empty parts are dropped, so "\A\\B\" and "A\B" name the same key.
    return key.split(kSeparator, Qt::SkipEmptyParts);
}

QString fold(const QString& text)
{
    return text.toCaseFolded();
}

// Damaged: read whole and not a hive. Unreadable: the system failed to open or read it (no descriptors,
// no memory, an I/O error), which says nothing about the file.
enum class HiveState { Missing, Usable, Damaged, Untrusted, Unreadable };

struct LoadedHive
{
    HiveState state = HiveState::Missing;
    HiveData data;
};

// Any malformed line fails the whole parse. This covers a header without "]", a part that
// unescapes to an empty name, a value before any section, and a line with no name before "=".
// Repeated sections merge. A repeated value name keeps the first spelling and the last value.
bool parseHive(const QByteArray& bytes, HiveData& data)
{
    if (!isIniText(bytes))
        return false;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    Key* current = nullptr;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')))
                return false;
            QStringList names;
            for (const QString& part : splitKey(trimmed.mid(1, trimmed.size() - 2))) {
                QString name;
                if (!iniUnescapedKey(part, name) || name.isEmpty())
                    return false;
                names.append(name);
            }
            if (names.isEmpty())
                return false;
            const QString path = names.join(kSeparator);
            Key& key = data[fold(path)];
            // The first spelling of a section wins over later case variants.
            if (key.path.isEmpty())
                key.path = path;
            current = &key;
            continue;
        }
        // A line starting with "=" gives 0 and fails. Spaces before "=" pass here but then fail as
        // an empty name.
        const int equals = line.indexOf(QLatin1Char('='));
        if (!current || equals <= 0)
            return false;
        QString name;
        QString value;
        if (!iniUnescapedKey(line.left(equals).trimmed(), name) || name.isEmpty()
            || !iniUnescapedValue(line.mid(equals + 1), value))
            return false;
        bool replaced = false;
        for (auto& pair : current->values) {
            if (fold(pair.first) == fold(name)) {
                pair.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            current->values.append({name, value});
    }
    return true;
}

// Root trusts only a hive root owns and nobody else may write.
bool trusted(const struct stat& info)
{
    // Example: while elevated, a root-owned hive with mode 0664 has S_IWGRP set and is untrusted.
    return !Elevation::isElevated() || (info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

LoadedHive loadHive(const QString& path)
{
    LoadedHive loaded;
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW turns a symlink at the path into ELOOP, which is treated as Untrusted rather than
    // Unreadable.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return loaded;
        loaded.state = error == ELOOP ? HiveState::Untrusted : HiveState::Unreadable;
        qCWarning(lcRegistry).noquote() << "[Registry] hive unreadable, read as empty:" << path << "errno=" << error;
        return loaded;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        loaded.state = HiveState::Unreadable;
        qCWarning(lcRegistry).noquote() << "[Registry] hive unreadable, read as empty:" << path << "errno=" << error;
        return loaded;
    }
    // The size limit is checked before reading. Reading one byte past the limit below catches a
    // file that grew after fstat.
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxHiveBytes) {
        ::close(fd);
        loaded.state = HiveState::Damaged;
        qCWarning(lcRegistry).noquote() << "[Registry] hive is not a readable file, read as empty:" << path;
        return loaded;
    }
    if (!trusted(info)) {
        ::close(fd);
        loaded.state = HiveState::Untrusted;
        qCWarning(lcRegistry).noquote() << "[Registry] hive not trusted while elevated (owner" << info.st_uid
                                        << "mode" << QString::number(info.st_mode & 07777, 8) << "), read as empty:"
                                        << path;
        return loaded;
    }
    QFile file;
    QByteArray bytes;
    // With AutoCloseHandle the QFile closes fd. When open fails, fd is closed by hand and the
    // error check below reports Unreadable.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = file.read(kMaxHiveBytes + 1);
    else
        ::close(fd);
    if (file.error() != QFileDevice::NoError) {
        loaded.state = HiveState::Unreadable;
        qCWarning(lcRegistry).noquote() << "[Registry] hive unreadable, read as empty:" << path << file.errorString();
        return loaded;
    }
    if (bytes.size() > kMaxHiveBytes || !parseHive(bytes, loaded.data)) {
        loaded.data.clear();
        loaded.state = HiveState::Damaged;
        qCWarning(lcRegistry).noquote() << "[Registry] hive does not parse, read as empty:" << path;
        return loaded;
    }
    loaded.state = HiveState::Usable;
    return loaded;
}

// Sections come out in the map's order, which sorts them by folded path, with a blank line between
// sections. Comments and the file's original order are not kept.
QByteArray serialize(const HiveData& data)
{
    QByteArray bytes;
    QTextStream stream(&bytes, QIODevice::WriteOnly);
    stream.setCodec("UTF-8");
    bool first = true;
    for (const auto& entry : data) {
        const Key& key = entry.second;
        QStringList parts;
        for (const QString& name : splitKey(key.path))
            parts.append(iniEscapedKey(name));
        if (!first)
            stream << '\n';
        first = false;
        stream << '[' << parts.join(kSeparator) << "]\n";
        for (const auto& value : key.values)
            stream << iniEscapedKey(value.first) << '=' << iniEscapedValue(value.second) << '\n';
    }
    stream.flush();
    return bytes;
}

const Key* findKey(const HiveData& data, const QString& key)
{
    // The key is split and rejoined before folding, so separators are normalised as in the stored
    // paths.
    const auto it = data.find(fold(splitKey(key).join(kSeparator)));
    return it == data.end() ? nullptr : &it->second;
}

bool failWith(QString* error, const QString& text)
{
    qCWarning(lcRegistry).noquote() << "[Registry]" << text;
    if (error)
        *error = text;
    return false;
}

// Locks the hive, loads it, lets `change` edit it and writes it back atomically.
template<typename Change>
bool modifyHive(RegistryStore::Hive hive, const QString& path, QString* error, Change change)
{
    if (path.isEmpty())
        return failWith(error, QStringLiteral("no folder for the registry hive"));
    const QString folder = QFileInfo(path).absolutePath();
    // The user's hive is private; the machine hive is readable by every user.
    if (!QDir().mkpath(folder))
        return failWith(error, QStringLiteral("cannot create %1").arg(folder));
    // Only the user's folder is restricted to its owner. The machine folder keeps the permissions
    // mkpath gave it.
    if (hive == RegistryStore::Hive::CurrentUser)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(RegistryStore::kLockTimeoutMs))
        return failWith(error, QStringLiteral("cannot lock %1").arg(path));

    // Reloading under the lock means one writer's edit is built on the last committed file, not on
    // an earlier read.
    LoadedHive loaded = loadHive(path);
    if (loaded.state == HiveState::Unreadable)
        return failWith(error, QStringLiteral("cannot read %1; left as it is").arg(path));
    if (loaded.state == HiveState::Damaged || loaded.state == HiveState::Untrusted) {
        QString moveError;
        // The unusable file is moved aside before its content, read as empty, is replaced. If the
        // move fails, nothing is written.
        const QString aside = FileMove::keepDamagedAside(path, &moveError);
        if (aside.isEmpty())
            return failWith(error, QStringLiteral("cannot keep the unusable hive %1 aside: %2").arg(path, moveError));
        qCWarning(lcRegistry).noquote() << "[Registry] unusable hive kept aside as" << aside;
    }
    // When the edit reports no change, no file is written. A hive moved aside above then stays
    // absent.
    if (!change(loaded.data))
        return true; // nothing changed

    // QSaveFile writes to a temporary file and replaces the hive only on commit; cancelWriting
    // leaves the old hive in place.
    QSaveFile file(path);
    const QByteArray bytes = serialize(loaded.data);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return failWith(error, QStringLiteral("cannot write %1").arg(path));
    }
    const QFileDevice::Permissions mode = hive == RegistryStore::Hive::CurrentUser
        ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Set before commit so the file that takes the hive's name already has these permissions.
    file.setPermissions(mode);
    if (!file.commit())
        return failWith(error, QStringLiteral("cannot replace %1").arg(path));
    return true;
}

} // namespace

RegistryStore::RegistryStore(Hive hive)
    : RegistryStore(hive, hivePath(hive))
{
}

RegistryStore::RegistryStore(Hive hive, const QString& filePath)
    : m_hive(hive)
    , m_path(filePath)
{
}

QString RegistryStore::hivePath(Hive hive)
{
    if (hive == Hive::CurrentUser) {
        const QString base = KnownFolders::userDataBase();
        // An empty path makes every write fail in modifyHive, and every read see a missing hive.
        return base.isEmpty() ? QString() : base + QStringLiteral("/Tarsilon/registry/HKCU.ini");
    }
    const QString root = KnownFolders::machineDataRoot();
    return root.isEmpty() ? QString() : root + QStringLiteral("/registry/HKLM.ini");
}

std::optional<QString> RegistryStore::value(const QString& key, const QString& name) const
{
    // A missing, damaged or refused hive reads as empty, so these all give nullopt, the same as an
    // absent value.
    const LoadedHive loaded = loadHive(m_path);
    if (const Key* found = findKey(loaded.data, key)) {
        for (const auto& pair : found->values) {
            if (fold(pair.first) == fold(name))
                return pair.second;
        }
    }
    return std::nullopt;
}

QString RegistryStore::stringValue(const QString& key, const QString& name) const
{
    return value(key, name).value_or(QString());
}

bool RegistryStore::keyExists(const QString& key) const
{
    const QString wanted = fold(splitKey(key).join(kSeparator));
    if (wanted.isEmpty())
        return false;
    const LoadedHive loaded = loadHive(m_path);
    for (const auto& entry : loaded.data) {
        // A key counts as existing when only its descendants are stored: with only "a\b\c",
        // keyExists("A\B") is true.
        if (entry.first == wanted || entry.first.startsWith(wanted + kSeparator))
            return true;
    }
    return false;
}

QStringList RegistryStore::valueNames(const QString& key) const
{
    QStringList names;
    const LoadedHive loaded = loadHive(m_path);
    if (const Key* found = findKey(loaded.data, key)) {
        for (const auto& pair : found->values)
            names.append(pair.first);
    }
    return names;
}

QStringList RegistryStore::subKeys(const QString& key) const
{
    const QStringList parent = splitKey(key);
    const QString prefix = fold(parent.join(kSeparator));
    QStringList children;
    QStringList folded;
    const LoadedHive loaded = loadHive(m_path);
    for (const auto& entry : loaded.data) {
        // An empty prefix lists the top-level names. Adding the separator keeps "a\bc" from
        // matching under "a\b".
        if (!prefix.isEmpty() && !entry.first.startsWith(prefix + kSeparator))
            continue;
        const QStringList parts = splitKey(entry.second.path);
        if (parts.size() <= parent.size())
            continue;
        const QString child = parts.at(parent.size());
        // With keys "A\B\C" and "a\b\D", subKeys("A") returns just "B": the folded "b" is already
        // listed when "a\b\d" is reached.
        if (!folded.contains(fold(child))) {
            folded.append(fold(child));
            children.append(child);
        }
    }
    return children;
}

bool RegistryStore::setValue(const QString& key, const QString& name, const QString& value, QString* error)
{
    const QString path = splitKey(key).join(kSeparator);
    if (path.isEmpty() || name.isEmpty())
        return failWith(error, QStringLiteral("a registry value needs a key and a name"));
    // The key is made when missing, and the edit always reports a change, so the hive is always
    // rewritten.
    return modifyHive(m_hive, m_path, error, [&](HiveData& data) {
        Key& entry = data[fold(path)];
        if (entry.path.isEmpty())
            entry.path = path;
        for (auto& pair : entry.values) {
            if (fold(pair.first) == fold(name)) {
                pair.second = value;
                return true;
            }
        }
        entry.values.append({name, value});
        return true;
    });
}

bool RegistryStore::removeValue(const QString& key, const QString& name, QString* error)
{
    // Reporting no change when the key or value is absent leaves the file unwritten.
    return modifyHive(m_hive, m_path, error, [&](HiveData& data) {
        const auto it = data.find(fold(splitKey(key).join(kSeparator)));
        if (it == data.end())
            return false;
        auto& values = it->second.values;
        const int before = values.size();
        values.erase(std::remove_if(values.begin(), values.end(),
                                    [&](const QPair<QString, QString>& p) { return fold(p.first) == fold(name); }),
                     values.end());
        return values.size() != before;
    });
}

bool RegistryStore::removeKey(const QString& key, QString* error)
{
    const QString wanted = fold(splitKey(key).join(kSeparator));
    if (wanted.isEmpty())
        return failWith(error, QStringLiteral("no registry key to remove"));
    return modifyHive(m_hive, m_path, error, [&](HiveData& data) {
        bool removed = false;
        for (auto it = data.begin(); it != data.end();) {
            // Removes the key and all its descendants. Matching on wanted plus the separator
            // spares siblings such as "a\bc" when removing "a\b".
            if (it->first == wanted || it->first.startsWith(wanted + kSeparator)) {
                it = data.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed;
    });
}

} // namespace tarsilon::os
