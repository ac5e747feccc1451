#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <TarsilonSetup/InstallerManifestReaders.h>

// Reading steps shared by the feature and delivery model parsers. Errors as in InstallerManifestReaders.h.
namespace manifestdetail {

// "<path>.<name>": the field path of a member.
QString member(const QString& path, const char* name);

// A runtime dependency names a file or a path, exactly one of the two.
struct DependencyName
{
    QString member; // "fileName" or "path"
    QString value;

    // "file:<value>" or "path:<value>". Keys compare exactly: names that differ in letter case are
    // different files here.
    QString key() const;
    // The name of a parsed dependency record.
    template <typename Dependency>
    static DependencyName of(const Dependency& dependency)
    {
        return dependency.fileName.isEmpty() ? DependencyName{QStringLiteral("path"), dependency.path}
                                             : DependencyName{QStringLiteral("fileName"), dependency.fileName};
    }
    // Stores the value in the matching member of a dependency record.
    template <typename Dependency>
    void storeIn(Dependency* dependency) const
    {
        (member == QLatin1String("fileName") ? dependency->fileName : dependency->path) = value;
    }
};

// Reads the one present name member of a dependency element; both or neither fail with
// `exactlyOneMessage`.
bool readDependencyName(const QJsonObject& element, const QString& path, const QString& exactlyOneMessage,
                        DependencyName* name, QString* error);

// A model's closed top object `name` of `root`, with its integer schemaVersion.
bool readModelHeader(const QJsonObject& root, const QString& name, const QSet<QString>& members, QJsonObject* object,
                     int* schemaVersion, QString* error);

// Element `index` of `array` as a closed object under `path`.
bool readClosedElement(const QJsonArray& array, int index, const QString& path, const QSet<QString>& members,
                       QJsonObject* element, QString* error);

// The head every runtime dependency element shares, under `path`: a closed object with exactly one
// name member and the ownerFeatures and ownerModules lists, stored into `dependency`. The caller reads
// the element's remaining members from *element.
template <typename Dependency>
bool readDependencyHead(const QJsonArray& array, int index, const QString& path, const QSet<QString>& members,
                        const QString& exactlyOneMessage, QJsonObject* element, DependencyName* name,
                        Dependency* dependency, QString* error)
{
    if (!readClosedElement(array, index, path, members, element, error)
        || !readDependencyName(*element, path, exactlyOneMessage, name, error)
        || !readManifestStringList(*element, QStringLiteral("ownerFeatures"), member(path, "ownerFeatures"),
                                   &dependency->ownerFeatures, error)
        || !readManifestStringList(*element, QStringLiteral("ownerModules"), member(path, "ownerModules"),
                                   &dependency->ownerModules, error))
        return false;
    name->storeIn(dependency);
    return true;
}

} // namespace manifestdetail
