#pragma once

#include <PatchAgent/ProductInfo.h>

#include <QObject>
#include <QString>

namespace mervik::updater {

// What identifies a package file's content for the launcher: its size and modification time.
struct PackageStamp
{
    qint64 size = -1;
    qint64 modifiedNs = 0;

    bool isValid() const { return size >= 0; }
    bool operator==(const PackageStamp& o) const { return size == o.size && modifiedNs == o.modifiedNs; }
    bool operator!=(const PackageStamp& o) const { return !(*this == o); }
    // Invalid when the path is not a regular file.
    static PackageStamp of(const QString& path);
};

// Hands an installation to the updater program: collects the application's running processes and starts
// "Updater" detached with product, organisation, package, application executable and process ids.
class UpdaterLauncher : public QObject
{
    Q_OBJECT
public:
    UpdaterLauncher(const ProductInfo& productInfo, const QString& updaterPath, QObject* parent = nullptr);

    QString updaterPath() const { return m_updaterPath; }

    // The package as it was when its checksum was validated; launch() refuses any other state of it.
    void setValidatedPackage(const QString& packagePath, const PackageStamp& stamp);

    // True after the updater was started and updaterStarted emitted; false, with a log line, when the
    // package or updater is missing, the package changed since its validation, the application folder
    // is not writable by this user, no process of the application was found, or the start failed.
    bool launch(const QString& packagePath, const QString& applicationFilePath);

signals:
    void updaterStarted();

private:
    ProductInfo m_productInfo;
    QString m_updaterPath;
    QString m_validatedPath;
    PackageStamp m_validatedStamp;
};

} // namespace mervik::updater
