/*
 * Loads module libraries for the manager and keeps one QPluginLoader per module name, and also
 * parses the XML manifest into a registry of module entries. A load makes sure the library's
 * dependencies are found before asking Qt for the plug-in root. It then checks that the root
 * implements IZornaModule and that the name and type the module reports match the manifest entry.
 * A rejected library is unloaded when possible; otherwise its loader is kept and the name is
 * marked retained. Neither unloadModuleLibrary nor the destructor touches a retained loader again,
 * so that library stays mapped until the process ends.
 */
#include <ZornaModule/IZornaModule.h>
#include <ZornaModule/ZornaModuleLoader.h>

#include "ZornaDependencyProbe.h"
#include "ZornaModuleType.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtDebug>

#include <dlfcn.h>

#include <exception>

// These default lifecycle bodies all return true, so a module that overrides none of them passes
// every start and stop step.
IZornaModule::~IZornaModule() = default;
bool IZornaModule::preInitialize(const QMap<QString, QVariant>&) { return true; }
bool IZornaModule::initialize() { return true; }
bool IZornaModule::postInitialize() { return true; }
bool IZornaModule::preStop() { return true; }
bool IZornaModule::stop() { return true; }

// Assignment copies nothing and only returns the left-hand object.
HostPrivilegeKey& HostPrivilegeKey::operator=(const HostPrivilegeKey&)
{
    return *this;
}

namespace {

// While a module library loads, the libraries its manifest entry names are taken from the
// application's own folders first: a named library file is loaded beforehand, and from a named
// folder every library the module needs that lies there. The dynamic loader then finds them
// already loaded. The handles are dropped afterwards; the module's own references keep them.
class DependencyPreload {
public:
    DependencyPreload(const QStringList& dependencyPaths, const QString& libraryPath)
    {
        // Only entries that resolve inside the application folder are kept, and refusals are
        // logged. With none left, nothing is preloaded and the dynamic loader searches as usual.
        const QStringList paths = ZornaDependencyProbe::applicationDependencyPaths(dependencyPaths, true);
        if (paths.isEmpty())
            return;
        ZornaDependencyProbe::ElfDynamicInfo info;
        // If the module's ELF data cannot be read, folder entries contribute nothing and only the
        // entries that name a file are opened.
        const bool haveNeeds = ZornaDependencyProbe::readElfDynamic(libraryPath, &info);
        for (const QString& path : paths) {
            if (QFileInfo(path).isFile()) {
                open(path);
            } else if (haveNeeds) {
                for (const QString& name : qAsConst(info.needed)) {
                    const QString candidate = QDir(path).filePath(name);
                    // A DT_NEEDED name that contains '/' is not a plain file name, so it is never
                    // joined to a folder. Only files lying directly in the folder are opened.
                    if (!name.contains(QLatin1Char('/')) && QFileInfo(candidate).isFile())
                        open(candidate);
                }
            }
        }
    }
    ~DependencyPreload()
    {
        for (void* handle : qAsConst(handles))
            dlclose(handle);
    }
    DependencyPreload(const DependencyPreload&) = delete;
    DependencyPreload& operator=(const DependencyPreload&) = delete;

private:
    // RTLD_NOW binds every symbol at once, so a broken dependency fails here with its dlerror
    // text. RTLD_LOCAL keeps its symbols out of the global scope. A failure is only logged, and
    // the module load itself goes on.
    void open(const QString& path)
    {
        if (void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
            handles << handle;
        else
            qWarning() << "[ZornaLoader] Dependency library not loaded:" << path << QString::fromLocal8Bit(dlerror());
    }
    QList<void*> handles;
};

// Reads one <module> element; the reader stands on its start element.
void readEntry(QXmlStreamReader& xml, ZornaManifestNode& node, bool* typeSeen, bool* typeInvalid)
{
    // The loop stops at the first </module> end tag or at a stream error. Elements this reader
    // does not know are skipped together with their children.
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("module"))
            return;
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("moduleName")) {
            node.moduleName = xml.readElementText().trimmed();
        } else if (name == QLatin1String("moduleVersion")) {
            node.moduleVersion = xml.readElementText().trimmed();
        } else if (name == QLatin1String("moduleDescribe")) {
            node.moduleDescribe = xml.readElementText().trimmed();
        } else if (name == QLatin1String("moduleType")) {
            // The type is lowercased, so "Core" or "PLUGIN" are accepted. Any other text,
            // including an empty one, sets typeInvalid, and parseManifest then refuses the whole
            // manifest.
            const QString type = xml.readElementText().trimmed().toLower();
            *typeSeen = true;
            if (type == QLatin1String("core"))
                node.moduleType = 0;
            else if (type == QLatin1String("plugin"))
                node.moduleType = 1;
            else
                *typeInvalid = true;
        } else if (name == QLatin1String("moduleEnable")) {
            // Only "true", in any letter case, enables the module. Anything else, including an
            // empty element, disables it.
            node.moduleEnable = xml.readElementText().trimmed().toLower() == QLatin1String("true");
        } else if (name == QLatin1String("moduleLoadPriority")) {
            bool ok = false;
            // When the text is not a base-10 integer, the entry keeps the priority it already had.
            // If moduleName comes later in the XML, the warning shows an empty name.
            const int priority = xml.readElementText().trimmed().toInt(&ok, 10);
            if (ok)
                node.moduleLoadPriority = priority;
            else
                qWarning() << "[ZornaLoader] Invalid moduleLoadPriority for" << node.moduleName << ", using default:" << 1000;
        } else if (name == QLatin1String("dependencyPaths")) {
            // Empty <path> elements are dropped, and other children are skipped.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("path")) {
                    const QString path = xml.readElementText().trimmed();
                    if (!path.isEmpty())
                        node.dependencyPaths << path;
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else if (name == QLatin1String("Properties")) {
            // Key and value are read from attributes. An empty key is dropped, and a repeated key
            // overwrites the earlier value. skipCurrentElement then moves past the element's end
            // for every child, whether or not it is a property.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("property")) {
                    const QString key = xml.attributes().value(QLatin1String("key")).toString().trimmed();
                    const QString value = xml.attributes().value(QLatin1String("value")).toString().trimmed();
                    if (!key.isEmpty())
                        node.properties.insert(key, value);
                }
                xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
}

} // namespace

bool ZornaModuleLoader::isValidModuleName(const QString& name)
{
    // For example, "Net_2" matches, while "2Net" and "my-mod" do not. The rule also keeps '/' and
    // '.' out of the file name built by libraryPath.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

QString ZornaModuleLoader::libraryPath(const QString& folder, const QString& moduleName)
{
    // For example, folder "/opt/app/plugins" and name "Audio" give "/opt/app/plugins/libAudio.so".
    return QDir(folder).filePath(QStringLiteral("lib%1.so").arg(moduleName));
}

bool ZornaModuleLoader::parseManifest(const QString& manifestPath, QMap<QString, ZornaManifestNode>& registry)
{
    // The registry is emptied first. Each manifest-level rejection below empties it again, so a
    // refused manifest never leaves half its entries.
    registry.clear();
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical() << "[ZornaLoader] ERROR: Cannot open Manifest at:" << manifestPath;
        return false;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("module"))
            continue;
        ZornaManifestNode node;
        bool typeSeen = false, typeInvalid = false;
        readEntry(xml, node, &typeSeen, &typeInvalid);
        // A syntax error inside an entry ends the scan, and it is reported after the loop.
        if (xml.hasError())
            break;
        // An entry without a moduleName is skipped silently, before its type is checked.
        if (node.moduleName.isEmpty())
            continue;
        // Checks run in the order type, name format, duplicate. The first entry that fails any of
        // them refuses the whole manifest.
        if (!typeSeen || typeInvalid) {
            qCritical() << "[ZornaLoader] Invalid or missing moduleType for:" << node.moduleName;
            registry.clear();
            return false;
        }
        if (!isValidModuleName(node.moduleName)) {
            qCritical() << "[ZornaLoader] Invalid moduleName in manifest (letters, digits and _ only, starting with a letter):"
                        << node.moduleName;
            registry.clear();
            return false;
        }
        if (registry.contains(node.moduleName)) {
            qCritical() << "[ZornaLoader] Duplicate moduleName in manifest:" << node.moduleName;
            registry.clear();
            return false;
        }
        registry.insert(node.moduleName, node);
    }
    if (xml.hasError()) {
        qCritical() << "[ZornaLoader] ERROR: XML syntax error -" << xml.errorString();
        return false;
    }
    return true;
}

ZornaModuleLoadResult ZornaModuleLoader::loadModuleLibrary(const ZornaManifestNode& node, const QString& folder)
{
    ZornaModuleLoadResult result;
    const QString& name = node.moduleName;
    // A name that still has a handle is refused, and that includes a rejected library retained
    // until exit.
    if (handles.contains(name)) {
        result.errorString = QStringLiteral("module handle already exists");
        return result;
    }
    if (!isValidModuleName(name)) {
        result.errorString = QStringLiteral("invalid module name: %1").arg(name);
        return result;
    }
    const QString path = libraryPath(folder, name);
    // On success, the loader's ownership passes to handles. On rejection it passes to reject. If
    // instance() fails, it is deleted here.
    auto* plugin = new QPluginLoader(path);
    QObject* root = nullptr;
    {
        // The preload lives only for the instance() call. Its dlclose calls run after the module
        // library has taken its own references to those dependencies.
        DependencyPreload preload(node.dependencyPaths, path);
        root = plugin->instance();
    }
    if (!root) {
        result.errorString = QStringLiteral("path=%1 error=%2").arg(path, plugin->errorString());
        // The dependency probe runs only after a failed load, and its line is appended after " |
        // ".
        const QString report = ZornaDependencyProbe::probeMissingDependency(path, node.dependencyPaths);
        if (!report.isEmpty())
            result.errorString += QStringLiteral(" | ") + report;
        delete plugin;
        return result;
    }
    IZornaModule* module = qobject_cast<IZornaModule*>(root);
    if (!module) {
        result.errorString = QStringLiteral("path=%1 error=IZornaModule interface cast failed").arg(path);
        reject(plugin, name, result);
        return result;
    }
    // Exceptions from module code are caught here. metadataRead is set only after getMetadata
    // returns, so the caller trusts actualType only when it was really read.
    try {
        const ZornaModuleMetadata metadata = module->getMetadata();
        result.metadataRead = true;
        result.actualName = metadata.moduleName;
        result.actualType = metadata.moduleType;
    } catch (const std::exception& e) {
        result.errorString = QStringLiteral("path=%1 metadata threw std::exception: %2").arg(path, QString::fromLocal8Bit(e.what()));
        reject(plugin, name, result);
        return result;
    } catch (...) {
        result.errorString = QStringLiteral("path=%1 metadata threw an unknown C++ exception").arg(path);
        reject(plugin, name, result);
        return result;
    }
    // Example: the manifest says Audio with type 1 and the library reports Audio with type 0. The
    // load is rejected with metadataRead true and actualType 0, and the manager then handles the
    // failure as a core failure.
    if (result.actualName != name || result.actualType != node.moduleType) {
        result.errorString = QStringLiteral("path=%1 expectedName=%2 actualName=%3 expectedType=%4 actualType=%5")
                                 .arg(path, name, result.actualName, ZornaModuleType::text(node.moduleType),
                                      ZornaModuleType::text(result.actualType));
        reject(plugin, name, result);
        return result;
    }
    handles.insert(name, plugin);
    result.instance = module;
    return result;
}

void ZornaModuleLoader::reject(QPluginLoader* plugin, const QString& moduleName, ZornaModuleLoadResult& result)
{
    // When unloading works, nothing is kept. Otherwise the loader stays in handles under the name,
    // and the name goes into retained.
    if (plugin->unload()) {
        delete plugin;
        return;
    }
    result.retainedUntilExit = true;
    result.errorString += QStringLiteral(" | rejected DLL retained until process exit: %1").arg(plugin->errorString());
    handles.insert(moduleName, plugin);
    retained.insert(moduleName);
}

bool ZornaModuleLoader::unloadModuleLibrary(const QString& moduleName, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // The retained check comes first, so a retained handle is never unloaded or deleted here.
    if (retained.contains(moduleName))
        return fail(QStringLiteral("module is retained until process exit"));
    auto it = handles.find(moduleName);
    if (it == handles.end())
        return fail(QStringLiteral("module handle not found"));
    QPluginLoader* plugin = it.value();
    if (!plugin)
        return fail(QStringLiteral("invalid module handle"));
    // On failure the handle stays in the map, so a later call can try again.
    if (!plugin->unload())
        return fail(plugin->errorString());
    delete plugin;
    handles.erase(it);
    return true;
}

bool ZornaModuleLoader::hasHandle(const QString& moduleName) const
{
    // value() returns null for an unknown key, so both a missing name and a null handle give
    // false.
    return handles.value(moduleName) != nullptr;
}

bool ZornaModuleLoader::isRetained(const QString& moduleName) const
{
    return retained.contains(moduleName);
}

bool ZornaModuleLoader::retainUntilExit(const QString& moduleName)
{
    // Only a name that has a handle can be retained. Retaining it again has no further effect.
    if (!hasHandle(moduleName))
        return false;
    retained.insert(moduleName);
    return true;
}

ZornaModuleLoader::~ZornaModuleLoader()
{
    // Every loader not retained and not null is unloaded and deleted. Retained loaders are never
    // deleted, so their libraries stay loaded.
    for (auto it = handles.begin(); it != handles.end(); ++it) {
        if (retained.contains(it.key()) || !it.value())
            continue; // stays loaded until the process ends
        it.value()->unload();
        delete it.value();
    }
}
