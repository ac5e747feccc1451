#pragma once

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace tarsilon::test {

// Fills `root` as an application folder of its own: the host, every module the build made, the splat
// plug-in and the probe module `probeLibrary` (a path) in Modules/Plugins, with the shipped manifest plus
// the probe named `probeName`. False when a file cannot be copied or the manifest lacks `requiredModule`.
inline bool prepareHostApplication(const QDir& root, const QString& probeLibrary, const QString& probeName,
                                   const QString& requiredModule = QString())
{
    bool ok = root.mkpath("ZornaConfig") && root.mkpath("Modules/Core") && root.mkpath("Modules/Plugins")
              && QFile::copy(TARSILON_BIN_DIR "/Tarsilon", root.filePath("Tarsilon"))
              && QFile::copy(TARSILON_BIN_DIR "/libRadianceLoader.so", root.filePath("libRadianceLoader.so"))
              && QFile::copy(probeLibrary, root.filePath("Modules/Plugins/lib" + probeName + ".so"));
    for (const char* kind : {"Core", "Plugins"}) {
        const QDir modules(QString(TARSILON_BIN_DIR "/Modules/") + kind);
        for (const QString& name : modules.entryList({"*.so"}, QDir::Files))
            ok = ok && QFile::copy(modules.filePath(name), root.filePath(QString("Modules/%1/%2").arg(kind, name)));
    }
    QString manifest = QString::fromUtf8(readFile(TARSILON_BIN_DIR "/ZornaConfig/Modules.xml"));
    if (!requiredModule.isEmpty())
        ok = ok && manifest.contains("<moduleName>" + requiredModule + "</moduleName>");
    const int end = manifest.lastIndexOf("</Modules>");
    ok = ok && end > 0;
    manifest.insert(end, QString("  <module><moduleName>%1</moduleName><moduleType>plugin</moduleType>"
                                 "<moduleEnable>true</moduleEnable></module>\n")
                             .arg(probeName));
    return ok && writeFile(root.filePath("ZornaConfig/Modules.xml"), manifest.toUtf8());
}

} // namespace tarsilon::test
