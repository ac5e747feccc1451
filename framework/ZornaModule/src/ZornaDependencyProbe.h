#pragma once

#include <QString>
#include <QStringList>

// Finds why a module library does not load: reads the ELF dynamic section of the library and of
// the libraries it needs, resolves each DT_NEEDED name as the dynamic loader would (already loaded,
// RPATH, LD_LIBRARY_PATH, RUNPATH, the library's own folder, the application's folders, the system
// folders) and reports the first one that cannot be found, with the chain of names leading to it.
namespace ZornaDependencyProbe {

// Empty when nothing is missing or the file cannot be read; otherwise one line:
// "[ZornaLoader] Module file not found: <path>" or
// "[ZornaLoader] Missing required dependency: libA.so -> libB.so [NOT FOUND]".
QString probeMissingDependency(const QString& modulePath, const QStringList& dependencyPaths);

struct ElfDynamicInfo {
    int elfClass = 0; // 1 32-bit, 2 64-bit
    int machine = 0;
    QStringList needed;
    QStringList rpath;
    QStringList runpath;
};

// Reads a little-endian ELF file's header and dynamic section. False for anything malformed.
bool readElfDynamic(const QString& path, ElfDynamicInfo* info);

// The manifest's dependency paths as canonical existing paths inside the application folder
// (relative ones are taken from there). Others are left out, with a log line when asked.
QStringList applicationDependencyPaths(const QStringList& dependencyPaths, bool logRefusals);

} // namespace ZornaDependencyProbe
