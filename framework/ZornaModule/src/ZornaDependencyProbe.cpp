/*
 * Finds the first shared library that a module library needs but that cannot be found, so a load
 * failure can name it. readElfDynamic reads only an ELF file's header, program headers, dynamic
 * section and string table, and yields its needed names and its RPATH and RUNPATH lists.
 * checkModule walks these names depth-first and resolves each through resolve. It descends into
 * every resolved library outside the system folders and stops at the first name that does not
 * resolve. probeMissingDependency reports that chain of names, and applicationDependencyPaths
 * keeps only the manifest's dependency paths that lie inside the application folder.
 */
#include "ZornaDependencyProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtDebug>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace ZornaDependencyProbe {
namespace {

// Bounds on recursion depth, files visited and bytes per read keep a malformed or cyclic set of
// files from making the walk or a read unbounded.
constexpr int kMaxDepth = 64;
constexpr int kMaxModules = 512;
constexpr quint64 kMaxFileBytes = 64ull * 1024 * 1024; // largest single read
constexpr quint64 kMaxProgramHeaders = 4096;
constexpr quint64 kMaxDynamicEntries = 65536;
constexpr int kMaxNameBytes = 4096;
constexpr quint64 kMaxStringTable = 4ull * 1024 * 1024;

// The names end in an underscore so they cannot collide with the DT_ macros that <link.h> brings
// in.
enum : quint64 { DT_NULL_ = 0, DT_NEEDED_ = 1, DT_STRTAB_ = 5, DT_STRSZ_ = 10, DT_RPATH_ = 15, DT_RUNPATH_ = 29 };

// Holds a reference, not a copy, so the byte array must outlive the reader.
class Bytes {
public:
    explicit Bytes(const QByteArray& data) : d(data) {}
    quint64 size() const { return quint64(d.size()); }
    // Written as length <= size - offset so that offset + length can never overflow.
    bool has(quint64 offset, quint64 length) const { return offset <= size() && length <= size() - offset; }
    // Assembles width bytes with the last byte most significant: bytes 0x34 0x12 at offset with
    // width 2 give 0x1234.
    quint64 u(quint64 offset, int width) const // little endian, caller checked bounds
    {
        quint64 v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | quint8(d.at(int(offset) + i));
        return v;
    }
    // Returns the NUL-terminated text at offset, searching at most min(limit, kMaxNameBytes)
    // bytes; an offset past the end or no NUL in that span gives an empty string.
    QString cstring(quint64 offset, quint64 limit) const
    {
        if (offset >= size())
            return QString();
        const quint64 end = std::min({size(), offset + std::min<quint64>(limit, kMaxNameBytes)});
        const char* begin = d.constData() + offset;
        const void* nul = std::memchr(begin, 0, size_t(end - offset));
        if (!nul)
            return QString();
        return QString::fromLocal8Bit(begin, int(static_cast<const char*>(nul) - begin));
    }

private:
    const QByteArray& d;
};

struct Segment {
    quint64 offset, vaddr, filesz;
};

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Canonical path of an existing file, else nothing.
QString existingFile(const QString& path)
{
    // Falls back to the absolute path when the canonical one cannot be resolved.
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Accepts only little-endian ELF files (byte 5 equal to 1) of class 1 or 2. It returns the class
// and the machine field from bytes 18 and 19, which resolve compares against the root module's.
bool readHeader(const QString& path, int* elfClass, int* machine)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(20);
    if (head.size() < 20 || !head.startsWith("\x7f" "ELF") || head.at(5) != 1)
        return false;
    *elfClass = head.at(4);
    *machine = quint8(head.at(18)) | (quint8(head.at(19)) << 8);
    return *elfClass == 1 || *elfClass == 2;
}

// Substitutes the module's folder for $ORIGIN and ${ORIGIN}, then drops every entry that still
// holds a '$'. With origin /app/plugins, "$ORIGIN/../lib:$LIB:/opt/x" gives "/app/plugins/../lib"
// and "/opt/x".
QStringList splitPathList(const QString& list, const QString& origin)
{
    QStringList out;
    for (QString entry : list.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        entry.replace(QLatin1String("${ORIGIN}"), origin).replace(QLatin1String("$ORIGIN"), origin);
        if (!entry.contains(QLatin1Char('$')))
            out << entry;
    }
    return out;
}

// Reads the ld.so.conf format: text after '#' is dropped, absolute folder lines are collected, and
// include lines are followed up to depth 8. An include pattern is relative to the including file's
// folder, and only its last path part may hold wildcards; matches are read in name order.
void addLdConf(const QString& file, QStringList& dirs, int depth)
{
    if (depth > 8)
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QString base = QFileInfo(file).absolutePath();
    while (!f.atEnd()) {
        QString line = QString::fromLocal8Bit(f.readLine());
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("include"))) {
            QString pattern = line.mid(7).trimmed();
            if (!QDir::isAbsolutePath(pattern))
                pattern = base + QLatin1Char('/') + pattern;
            const QFileInfo info(pattern);
            const QStringList matches = QDir(info.absolutePath()).entryList({info.fileName()}, QDir::Files, QDir::Name);
            for (const QString& m : matches)
                addLdConf(info.absolutePath() + QLatin1Char('/') + m, dirs, depth + 1);
        } else if (line.startsWith(QLatin1Char('/'))) {
            dirs << line;
        }
    }
}

// The folders the dynamic loader searches last (its cache is built from them), then its defaults.
const QStringList& systemFolders()
{
    // Built once, on first use; cleanPath duplicates are removed while the first occurrence keeps
    // its place in the order.
    static const QStringList folders = [] {
        QStringList dirs;
        addLdConf(QStringLiteral("/etc/ld.so.conf"), dirs, 0);
        dirs << QStringLiteral("/lib") << QStringLiteral("/usr/lib") << QStringLiteral("/lib64")
             << QStringLiteral("/usr/lib64");
        QStringList unique;
        for (const QString& d : dirs) {
            const QString clean = QDir::cleanPath(d);
            if (!unique.contains(clean))
                unique << clean;
        }
        return unique;
    }();
    return folders;
}

bool insideSystem(const QString& path)
{
    for (const QString& dir : systemFolders()) {
        // The trailing slash keeps /usr/lib from matching a path such as /usr/lib64/libx.so.
        if (path.startsWith(dir + QLatin1Char('/')))
            return true;
    }
    return false;
}

// A library of this name that the process already has, as the dynamic loader matches names.
QString loadedLibrary(const QString& name)
{
    // RTLD_NOLOAD returns a handle only for a library that is already loaded and never loads one;
    // the dlclose below drops the reference this dlopen took.
    void* handle = dlopen(QFile::encodeName(name).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return QString();
    QString path;
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
        path = existingFile(QFile::decodeName(map->l_name));
    dlclose(handle);
    return path;
}

// Shared by the whole recursive walk. visited stops revisits, and elfClass and machine come from
// the root module.
struct ProbeState {
    QStringList applicationFolders; // the application folder and the manifest's dependency folders
    QSet<QString> visited;
    QStringList missingChain;
    int visitedCount = 0;
    int elfClass = 0;
    int machine = 0;
};

// A name containing '/' is taken as a path. Otherwise the search goes through an already-loaded
// library, then RPATH, LD_LIBRARY_PATH, RUNPATH, the owner's folder, the application folders and
// the system folders. The first existing candidate whose class and machine match the root module's
// wins.
QString resolve(const QString& name, const QString& modulePath, const ElfDynamicInfo& owner, ProbeState& state)
{
    if (name.contains(QLatin1Char('/')))
        return existingFile(name);
    const QString loaded = loadedLibrary(name);
    if (!loaded.isEmpty())
        return loaded;

    const QString origin = QFileInfo(modulePath).absolutePath();
    QStringList folders;
    // RPATH is searched only when the owner has no RUNPATH.
    if (owner.runpath.isEmpty())
        for (const QString& r : owner.rpath)
            folders << splitPathList(r, origin);
    folders << splitPathList(qEnvironmentVariable("LD_LIBRARY_PATH"), origin);
    for (const QString& r : owner.runpath)
        folders << splitPathList(r, origin);
    folders << origin << state.applicationFolders << systemFolders();

    for (const QString& folder : qAsConst(folders)) {
        const QString candidate = existingFile(folder + QLatin1Char('/') + name);
        int elfClass = 0, machine = 0;
        if (!candidate.isEmpty() && readHeader(candidate, &elfClass, &machine) && elfClass == state.elfClass
            && machine == state.machine)
            return candidate;
    }
    return QString();
}

// True only when a missing library was found, with state.missingChain holding the names from the
// root to it. Hitting a limit, an already visited file, an unreadable ELF and a fully resolved
// tree all give false.
bool checkModule(const QString& path, const QStringList& chain, ProbeState& state, int depth)
{
    if (depth > kMaxDepth || state.visitedCount >= kMaxModules)
        return false;
    // Keying on the canonical path counts two paths to the same file as one visit.
    const QString key = existingFile(path).isEmpty() ? cleanAbsolute(path) : existingFile(path);
    if (state.visited.contains(key))
        return false;
    state.visited.insert(key);
    ++state.visitedCount;

    ElfDynamicInfo info;
    if (!readElfDynamic(path, &info))
        return false;
    // Depth 0 is the module itself; its class and machine become the ones every dependency must
    // match.
    if (depth == 0) {
        state.elfClass = info.elfClass;
        state.machine = info.machine;
    }
    QSet<QString> seen;
    for (const QString& raw : qAsConst(info.needed)) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        const QStringList candidate = chain + QStringList{name};
        const QString resolved = resolve(name, path, info, state);
        if (resolved.isEmpty()) {
            state.missingChain = candidate;
            return true;
        }
        // Libraries inside the system folders are resolved but not descended into.
        if (!insideSystem(resolved) && checkModule(resolved, candidate, state, depth + 1))
            return true;
    }
    return false;
}

} // namespace

// False for an unreadable or malformed file; true with no names for a file without a dynamic
// segment. Only little-endian files are accepted.
bool readElfDynamic(const QString& path, ElfDynamicInfo* info)
{
    // Only the header, the program headers, the dynamic section and the string table are read.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const quint64 fileSize = quint64(file.size());
    // Rejects reads past the end of the file or larger than kMaxFileBytes, using an overflow-free
    // bounds test; a short read also fails.
    auto readAt = [&](quint64 offset, quint64 length, QByteArray* out) {
        if (offset > fileSize || length > fileSize - offset || length > kMaxFileBytes || !file.seek(qint64(offset)))
            return false;
        *out = file.read(qint64(length));
        return quint64(out->size()) == length;
    };

    QByteArray header;
    if (!readAt(0, 64, &header) || !header.startsWith("\x7f" "ELF") || header.at(5) != 1)
        return false;
    const Bytes h(header);
    const int cls = header.at(4);
    if (cls != 1 && cls != 2)
        return false;
    const bool wide = cls == 2;
    const int word = wide ? 8 : 4;
    info->elfClass = cls;
    info->machine = int(h.u(18, 2));
    // e_phoff, e_phentsize and e_phnum sit at different offsets in 32-bit and 64-bit headers.
    const quint64 phoff = wide ? h.u(32, 8) : h.u(28, 4);
    const quint64 phentsize = wide ? h.u(54, 2) : h.u(42, 2);
    const quint64 phnum = wide ? h.u(56, 2) : h.u(44, 2);
    QByteArray table;
    // The lower bound on phentsize makes every entry large enough for the fields read below; with
    // phnum capped, phnum * phentsize cannot overflow.
    if (phnum > kMaxProgramHeaders || phentsize < quint64(wide ? 56 : 32) || !readAt(phoff, phnum * phentsize, &table))
        return false;
    const Bytes t(table);

    QList<Segment> loads;
    bool haveDynamic = false;
    Segment dynamic{0, 0, 0};
    for (quint64 i = 0; i < phnum; ++i) {
        const quint64 at = i * phentsize;
        const quint64 type = t.u(at, 4);
        Segment s;
        // p_offset, p_vaddr and p_filesz sit at 8, 16 and 32 in a 64-bit entry and at 4, 8 and 16
        // in a 32-bit one.
        s.offset = wide ? t.u(at + 8, 8) : t.u(at + 4, 4);
        s.vaddr = wide ? t.u(at + 16, 8) : t.u(at + 8, 4);
        s.filesz = wide ? t.u(at + 32, 8) : t.u(at + 16, 4);
        // Type 1 is a loadable segment and type 2 the dynamic segment; if several dynamic segments
        // appear, the last one is used.
        if (type == 1)
            loads << s;
        else if (type == 2) {
            dynamic = s;
            haveDynamic = true;
        }
    }
    if (!haveDynamic)
        return true; // a static file needs nothing
    // Each dynamic entry is a tag word and a value word, so 16 bytes in a 64-bit file and 8 in a
    // 32-bit one. The read length is rounded down to whole entries and capped at
    // kMaxDynamicEntries.
    const quint64 entry = quint64(word) * 2;
    QByteArray dynamicBytes;
    if (!readAt(dynamic.offset, std::min(dynamic.filesz / entry, kMaxDynamicEntries) * entry, &dynamicBytes))
        return false;
    const Bytes d(dynamicBytes);

    quint64 strtabVaddr = 0, strsz = 0;
    bool haveStrtab = false;
    QList<quint64> needed, rpath, runpath;
    for (quint64 at = 0; at + entry <= d.size(); at += entry) {
        const quint64 tag = d.u(at, word);
        const quint64 val = d.u(at + quint64(word), word);
        if (tag == DT_NULL_)
            break;
        switch (tag) {
        case DT_NEEDED_: needed << val; break;
        case DT_STRTAB_: strtabVaddr = val; haveStrtab = true; break;
        case DT_STRSZ_: strsz = val; break;
        case DT_RPATH_: rpath << val; break;
        case DT_RUNPATH_: runpath << val; break;
        default: break;
        }
    }
    // Without a string table, the file succeeds only if it names no dependency.
    if (!haveStrtab)
        return needed.isEmpty();
    quint64 strtab = 0;
    bool mapped = false;
    // DT_STRTAB is a virtual address, translated through the loadable segment containing it. For a
    // segment with vaddr 0x400000 and offset 0, a table at 0x400500 is read from file offset
    // 0x500.
    for (const Segment& s : qAsConst(loads)) {
        if (strtabVaddr >= s.vaddr && strtabVaddr - s.vaddr < s.filesz) {
            strtab = strtabVaddr - s.vaddr + s.offset;
            mapped = true;
            break;
        }
    }
    if (!mapped || strtab >= fileSize)
        return false;
    // Uses DT_STRSZ when it is nonzero and kMaxStringTable otherwise, but never more than
    // kMaxStringTable nor past the end of the file.
    const quint64 tableSize = std::min({strsz ? strsz : kMaxStringTable, kMaxStringTable, fileSize - strtab});
    QByteArray strings;
    if (!readAt(strtab, tableSize, &strings))
        return false;
    const Bytes str(strings);
    auto string = [&](quint64 offset) { return str.cstring(offset, kMaxNameBytes); };
    for (quint64 v : qAsConst(needed)) {
        const QString name = string(v);
        // Empty dependency names are dropped, while empty RPATH and RUNPATH strings are kept;
        // splitPathList skips them later.
        if (!name.isEmpty())
            info->needed << name;
    }
    for (quint64 v : qAsConst(rpath))
        info->rpath << string(v);
    for (quint64 v : qAsConst(runpath))
        info->runpath << string(v);
    return true;
}

// Relative paths are taken against the canonical application folder. Only existing paths equal to
// or under that folder after canonicalization are kept, without duplicates. Without an application
// object every path is refused.
QStringList applicationDependencyPaths(const QStringList& dependencyPaths, bool logRefusals)
{
    QStringList out;
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const QString root = appDir.isEmpty() ? QString() : QFileInfo(appDir).canonicalFilePath();
    for (const QString& raw : dependencyPaths) {
        const QString path = raw.trimmed();
        if (path.isEmpty())
            continue;
        const QString absolute = QDir::isAbsolutePath(path) || root.isEmpty() ? path : QDir(root).filePath(path);
        const QString canonical = QFileInfo(absolute).canonicalFilePath();
        // With root /opt/app, "../other" becomes /opt/other and is refused, and /opt/app2/lib is
        // refused because the prefix test includes the slash.
        if (root.isEmpty() || canonical.isEmpty() || (canonical != root && !canonical.startsWith(root + QLatin1Char('/')))) {
            if (logRefusals)
                qWarning() << "[ZornaLoader] Dependency path refused (missing or outside the application folder):" << path;
            continue;
        }
        if (!out.contains(canonical))
            out << canonical;
    }
    return out;
}

QString probeMissingDependency(const QString& modulePath, const QStringList& dependencyPaths)
{
    QString file = existingFile(modulePath);
    // A path not ending in .so is retried with .so appended.
    if (file.isEmpty() && !modulePath.endsWith(QLatin1String(".so"), Qt::CaseInsensitive))
        file = existingFile(modulePath + QLatin1String(".so"));
    if (file.isEmpty())
        return QStringLiteral("[ZornaLoader] Module file not found: %1").arg(QDir::toNativeSeparators(modulePath));

    ProbeState state;
    if (QCoreApplication::instance())
        state.applicationFolders << QCoreApplication::applicationDirPath();
    for (const QString& path : applicationDependencyPaths(dependencyPaths, false))
        state.applicationFolders << (QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath());

    // An empty result means no missing library was found. Otherwise the chain reads like
    // "libfoo.so -> libbar.so.1 -> libbaz.so", where the last name is the one that could not be
    // resolved.
    if (!checkModule(file, {QFileInfo(file).fileName()}, state, 0))
        return QString();
    return QStringLiteral("[ZornaLoader] Missing required dependency: %1 [NOT FOUND]")
        .arg(state.missingChain.join(QStringLiteral(" -> ")));
}

} // namespace ZornaDependencyProbe
