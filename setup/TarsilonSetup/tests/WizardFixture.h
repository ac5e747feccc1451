#pragma once

#include <TarsilonSetup/InstallerWizard.h>

#include <UxWidgets/UxMessageDialog.h>

#include <QApplication>
#include <QEvent>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>

// Fixtures of the wizard tests: the shipped manifest with a version, written into a folder, and installation
// records saved for it in the run's machine folder.
namespace wizardfixture {

// The shipped manifest with `version`, after `edit`.
QJsonObject shippedManifest(const QString& version, const std::function<void(QJsonObject&)>& edit = {});
// Writes "installer_manifest.json" into `folder` (created) with a small "install_file_manifest.json" of the
// same product and version beside it; the manifest's path.
QString writeManifest(const QString& folder, const QJsonObject& manifest);

// Saves a record of the manifest at `manifestPath` for an installation in `installDir` (created with its
// uninstaller pair). False with `error` when the record is refused.
bool saveRecord(const QString& manifestPath, const QString& installDir, const QMap<QString, bool>& features,
                const QMap<QString, bool>& tasks, QString* error, const QString& languageId = QStringLiteral("chinesesimp"));
// The UI library and the Chinese setup translator, and no record of the product: what every wizard test
// starts from.
void prepareWizardTest();

// Removes every record of the product.
void clearRecords(const QString& productKey = QStringLiteral("Tarsilon"));

// Copies `program` into `folder` (created) under `name`, with the libraries of ours it loads (found with
// ldd under the build tree) and `manifest` beside it; the copy's path.
QString stageProgram(const QString& program, const QString& folder, const QString& name, const QJsonObject& manifest);

// Runs the wizard's closing of the running viewers to its end (its waits run from the event loop); its answer.
bool closeRunningApplications(InstallerWizard& wizard, InstallerOperation operation, const QString& installDirectory);

// Records the titles of the message dialogs that were shown while it exists.
class DialogRecorder : public QObject
{
public:
    DialogRecorder() { qApp->installEventFilter(this); }
    ~DialogRecorder() override { qApp->removeEventFilter(this); }
    QStringList titles;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<UxMessageDialog*>(watched))
                titles << dialog->getMessageTitle();
        }
        return false;
    }
};

// The child of that name, null when there is none.
template <typename T>
T* child(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// The visible widget of that name: rebuilt sections leave their old widgets hidden until deleted.
template <typename T>
T* visibleChild(const QWidget& root, const char* name)
{
    for (T* child : root.findChildren<T*>(QLatin1String(name)))
        if (child->isVisible())
            return child;
    return nullptr;
}

} // namespace wizardfixture
