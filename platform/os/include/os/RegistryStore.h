#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarsilon::os {

// The registry keys the system reads or writes, one INI file per hive:
//   CurrentUser  <per-user application data>/Tarsilon/registry/HKCU.ini
//   LocalMachine <machine root>/registry/HKLM.ini
// A key is a path of names joined with '\' ("Software\Org\Product"); each key is one section, its
// values are text. Key and value names compare ignoring case and keep the case they were first
// written with. Values use the settings file's INI escaping, so any text reads back as written.
//
// Every write locks the hive ("<file>.lock"), reads it again, applies the change and replaces the
// file atomically, so writers in several processes never lose each other's values. A hive that does
// not parse (NUL bytes, invalid UTF-8, a malformed line) reads as empty and is logged; the next write
// keeps it aside as "<name>.damaged-<UTC time>". A hive the system fails to open or read (no
// descriptors, an I/O error) also reads as empty, but stays as it is: a write then fails. An elevated process (euid 0) does not trust a hive
// that root does not own or that group or others may write: it reads as empty, is logged, and is
// kept aside in the same way before a write.
class RegistryStore
{
public:
    enum class Hive { CurrentUser, LocalMachine };

    explicit RegistryStore(Hive hive);
    // A hive file at an explicit place.
    RegistryStore(Hive hive, const QString& filePath);

    static QString hivePath(Hive hive);
    QString filePath() const { return m_path; }
    Hive hive() const { return m_hive; }

    // The value's text; std::nullopt when the key or value does not exist.
    std::optional<QString> value(const QString& key, const QString& name) const;
    // The value's text, empty when absent.
    QString stringValue(const QString& key, const QString& name) const;
    bool keyExists(const QString& key) const;
    QStringList valueNames(const QString& key) const;
    // The names of the key's direct sub-keys.
    QStringList subKeys(const QString& key) const;

    // Creates the key (and its parents) when missing. False with `error` when the key or name is empty
    // or the hive cannot be written.
    bool setValue(const QString& key, const QString& name, const QString& value, QString* error = nullptr);
    // Removing what does not exist succeeds.
    bool removeValue(const QString& key, const QString& name, QString* error = nullptr);
    // Removes the key with its values and all its sub-keys.
    bool removeKey(const QString& key, QString* error = nullptr);

    // Longest wait for another writer's lock.
    static constexpr int kLockTimeoutMs = 5000;

private:
    Hive m_hive;
    QString m_path;
};

} // namespace tarsilon::os
