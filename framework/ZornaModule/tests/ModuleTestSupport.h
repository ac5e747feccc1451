/*
 * Shared helpers for the module tests. They give the fixture directory paths and build manifest
 * XML from ManifestEntry lists, written under the test temp root. ManagerSignals records a
 * manager's progress and status signals as strings. startManager writes a manifest and starts a
 * ZornaModuleManager on the fixture Core and Plugins directories.
 */
#pragma once

#include <ZornaModule/ZornaModuleManager.h>

#include "BusTestSupport.h"
#include "FixtureJournal.h"
#include "MessageCapture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTextStream>

#include <optional>

// Tests stand in for the host: they make the pass key.
class ZornaBootstrap {
public:
    // Hands out the HostPrivilegeKey that startManager passes to ZornaModuleManager::startup.
    static HostPrivilegeKey key() { return HostPrivilegeKey(); }
};

inline QString fixtureRoot()
{
    // ZORNA_FIXTURE_ROOT is a string macro supplied at build time; the module directories below
    // lie under it.
    return QStringLiteral(ZORNA_FIXTURE_ROOT);
}
inline QString coreDir()
{
    return fixtureRoot() + QStringLiteral("/Modules/Core");
}
inline QString pluginDir()
{
    return fixtureRoot() + QStringLiteral("/Modules/Plugins");
}

// Describes one module element for manifestXml. The defaults give an enabled core module, and an
// unset priority leaves the moduleLoadPriority element out so the loader's own default applies.
struct ManifestEntry {
    QString name;
    QString type = QStringLiteral("core");
    bool enable = true;
    std::optional<int> priority;
    QMap<QString, QString> properties;
    QStringList dependencyPaths;
};

inline QString manifestXml(const QList<ManifestEntry>& entries)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n");
    for (const ManifestEntry& e : entries) {
        xml += QStringLiteral("  <module>\n    <moduleName>%1</moduleName>\n    <moduleType>%2</moduleType>\n"
                              "    <moduleEnable>%3</moduleEnable>\n")
                   .arg(e.name, e.type, e.enable ? "true" : "false");
        if (e.priority)
            xml += QStringLiteral("    <moduleLoadPriority>%1</moduleLoadPriority>\n").arg(*e.priority);
        if (!e.dependencyPaths.isEmpty()) {
            xml += "    <dependencyPaths>\n";
            for (const QString& p : e.dependencyPaths)
                xml += QStringLiteral("      <path>%1</path>\n").arg(p);
            xml += "    </dependencyPaths>\n";
        }
        if (!e.properties.isEmpty()) {
            xml += "    <Properties>\n";
            // QMap iterates in key order, so properties are written sorted by key.
            for (auto it = e.properties.cbegin(); it != e.properties.cend(); ++it)
                xml += QStringLiteral("      <property key=\"%1\" value=\"%2\"/>\n").arg(it.key(), it.value());
            xml += "    </Properties>\n";
        }
        xml += "  </module>\n";
    }
    return xml + "</Modules>\n";
}

// Writes the text as UTF-8 under the test temp root, replacing any file of that name, and returns
// the full path.
inline QString writeFile(const QString& name, const QString& text)
{
    const QString path = QDir(tarsilon::test::tempRoot()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    return path;
}

inline QString writeManifest(const QList<ManifestEntry>& entries)
{
    // The counter lives for the whole test process, so every manifest gets a new file name and
    // never overwrites an earlier one.
    static int n = 0;
    return writeFile(QStringLiteral("Modules-%1.xml").arg(++n), manifestXml(entries));
}

// What a manager reported through its signals while this object lived.
struct ManagerSignals {
    QStringList progress; // "current/total message"
    QStringList statuses; // "Name=status"
    // Receiver for both connections. Destroying it together with this object disconnects the
    // lambdas, which capture this and must not run afterwards.
    QObject context;
    explicit ManagerSignals(ZornaModuleManager& m)
    {
        QObject::connect(&m, &ZornaModuleManager::sigProgressUpdated, &context, [this](int c, int t, const QString& msg) {
            progress << QStringLiteral("%1/%2 %3").arg(c).arg(t).arg(msg);
        });
        QObject::connect(&m, &ZornaModuleManager::sigModuleStatusChanged, &context, [this](const QString& n, ZornaModuleStatus s) {
            // The status is recorded as the integer value of ZornaModuleStatus.
            statuses << QStringLiteral("%1=%2").arg(n).arg(int(s));
        });
    }
};

// Writes a fresh manifest and starts the manager with the fixture directories; the default context
// sets BaseDelayMs to 100.
inline bool startManager(ZornaModuleManager& manager, const QList<ManifestEntry>& entries,
                         const QMap<QString, QVariant>& context = {{"BaseDelayMs", 100}})
{
    return manager.startup(ZornaBootstrap::key(), writeManifest(entries), coreDir(), pluginDir(), context);
}
