#pragma once

#include <PatchAgent/ProductInfo.h>

#include <QObject>
#include <QString>

namespace mervik::updater {

// Hands an installation to the updater program. This form starts nothing: launch() always refuses,
// until the updater program and its process queries are part of the build.
class UpdaterLauncher : public QObject
{
    Q_OBJECT
public:
    UpdaterLauncher(const ProductInfo& productInfo, const QString& updaterPath, QObject* parent = nullptr);

    QString updaterPath() const { return m_updaterPath; }
    // True after the updater was started and updaterStarted emitted; false, with a log line, otherwise.
    bool launch(const QString& packagePath, const QString& applicationFilePath);

signals:
    void updaterStarted();

private:
    ProductInfo m_productInfo;
    QString m_updaterPath;
};

} // namespace mervik::updater
