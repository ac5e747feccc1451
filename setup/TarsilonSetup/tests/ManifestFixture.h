#pragma once

#include <QtPrinters.h>

#include <TarsilonSetup/InstallerManifest.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Fixtures for the setup model tests: the small valid manifest beside the tests, edited by field path.
namespace setupfixture {

// One change at a field path such as "featureModel.features[1].visible". No value removes the member;
// a string "@raw:<json>" is written into the file as the raw JSON text <json>.
struct Edit
{
    QString path;
    std::optional<QJsonValue> value;
};

QJsonValue raw(const QString& jsonText);

// tests/fixtures/installer_manifest.json.
QJsonObject baseManifest();
QJsonObject edited(QJsonObject root, const QList<Edit>& edits);

// The JSON text of `root` with its raw values spliced in.
QByteArray serialized(const QJsonObject& root);
// Writes `root` into a folder of the run's temporary folder, emptied first; the file's path.
QString writeManifest(const QJsonObject& root, const QString& name = QStringLiteral("installer_manifest.json"));
QString writeBytes(const QByteArray& bytes, const QString& name);

// The message of a load of the edited fixture; empty when it loaded.
QString loadError(const QList<Edit>& edits);
// The edited fixture as loaded; a failed load fails the test.
InstallerManifest fixtureManifest(const QList<Edit>& edits = {});

// Checks `message()` in the source language and through the English setup translator: the source
// text `source` with `args`, and its English form with the same arguments.
void expectSetupMessage(const std::function<QString()>& message, const char* source, const QStringList& args = {});

// A fixture edit and the message its read must give: source text and arguments.
struct RefusalCase
{
    const char* label;
    QList<Edit> edits;
    const char* source;
    QStringList args;
};

// Checks each case's message (see expectSetupMessage); `read` gives the message of reading the edited
// fixture, by default the installer manifest's load.
void expectRefusals(const QList<RefusalCase>& cases,
                    const std::function<QString(const QList<Edit>&)>& read = loadError);

// One generated install file: path, owning ids and size.
struct ListedFile
{
    QString path;
    QStringList components;
    qint64 size = 0;
};
// Writes "install_file_manifest.json" for `productKey` and `version` (delivery model version 1) into `folder`.
void writeInstallFileList(const QString& folder, const QString& productKey, const QString& version,
                          const QList<ListedFile>& files);

} // namespace setupfixture
