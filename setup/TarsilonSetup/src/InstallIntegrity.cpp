// The per-file part of the integrity check: which entries apply and what is wrong with each.
#include <TarsilonSetup/InstallIntegrity.h>

#include <TarsilonSetup/BackendRequest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <sys/stat.h>

namespace {

QString tx(const char* source)
{
    return QCoreApplication::translate("InstallerWizard", source);
}

// An entry applies when any of its components is in scope (compared case-folded), or when one
// names a task set to true in scope.tasks (exact id).
bool entryApplies(const InstallFileManifestEntry& entry, const QSet<QString>& components,
                  const QMap<QString, bool>& tasks)
{
    for (const QString& id : entry.components) {
        if (components.contains(id.toCaseFolded()) || tasks.value(id, false))
            return true;
    }
    return false;
}

// Problem 2 with the reader's text, or no text for a well-formed document.
bool xmlProblem(const QString& path, QString* detail)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *detail = tx("无法读取 XML 文件。");
        return true;
    }
    // Reading to the end checks well-formedness only; no schema or content is compared.
    QXmlStreamReader reader(&file);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        *detail = tx("XML 格式错误：%1").arg(reader.errorString());
        return true;
    }
    return false;
}

// The first entry on the way from `root` to `relative` (the entry itself included) that is a symbolic
// link, relative to `root`; empty when there is none. `folders` remembers the folders already looked at.
QString linkOnTheWay(const QString& root, const QString& relative, QHash<QString, bool>* folders)
{
    // For "lib/x/y.so" it checks "lib", "lib/x" and then "lib/x/y.so" with lstat, so a link is
    // seen as a link and not followed. Folder results are cached across entries, while the last
    // part is always checked anew.
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (int i = 0; i < parts.size(); ++i) {
        prefix += (i ? QStringLiteral("/") : QString()) + parts.at(i);
        const bool last = i + 1 == parts.size();
        if (!last) {
            const auto known = folders->constFind(prefix);
            if (known != folders->constEnd()) {
                if (known.value())
                    return prefix;
                continue;
            }
        }
        struct stat st {};
        const bool linked = ::lstat(QFile::encodeName(root + QLatin1Char('/') + prefix).constData(), &st) == 0
                            && S_ISLNK(st.st_mode);
        if (!last)
            folders->insert(prefix, linked);
        if (linked)
            return prefix;
    }
    return QString();
}

} // namespace

// The key is the category plus the case-folded path, so two issues that differ only in the letter
// case of the path count as one.
QString IntegrityIssue::key() const
{
    return QStringLiteral("%1|%2").arg(category).arg(path.toCaseFolded());
}

void addIntegrityIssue(QList<IntegrityIssue>& list, int category, int problem, const QString& name,
                       const QString& path, const QString& detail, bool core)
{
    // Issues without a path are dropped, and a later issue with the same key is ignored, so the
    // first problem recorded for a path wins.
    if (path.trimmed().isEmpty())
        return;
    IntegrityIssue issue{category, core, problem, name, path, detail};
    const QString key = issue.key();
    for (const IntegrityIssue& present : list) {
        if (present.key() == key)
            return;
    }
    list.append(issue);
}

void verifyInstalledFiles(const QList<InstallFileManifestEntry>& entries, const IntegrityScope& scope,
                          QList<IntegrityIssue>* issues)
{
    QSet<QString> components;
    for (const QString& id : scope.components)
        components.insert(id.toCaseFolded());
    const QDir root(scope.installDir);
    const QString rootPath = QDir::cleanPath(root.absolutePath());
    QHash<QString, bool> folders;
    for (const InstallFileManifestEntry& entry : entries) {
        if (!entryApplies(entry, components, scope.tasks))
            continue;
        // Paths are resolved against the install folder. relative stays empty when the result lies
        // outside it, and then no link check is made.
        const QString full = QDir::cleanPath(root.absoluteFilePath(entry.path));
        const QString shown = QDir::toNativeSeparators(full);
        // "core" is matched exactly, case included.
        const bool core = entry.components.contains(QStringLiteral("core"));
        auto add = [&](int problem, const QString& detail) {
            addIntegrityIssue(*issues, entry.category, problem, entry.path, shown, detail, core);
        };
        const QString relative = full.startsWith(rootPath + QLatin1Char('/')) ? full.mid(rootPath.size() + 1) : QString();
        if (!relative.isEmpty()) {
            const QString link = linkOnTheWay(rootPath, relative, &folders);
            if (!link.isEmpty()) {
                const QString linkPath = rootPath + QLatin1Char('/') + link;
                // The issue is filed under the link's own path, with its target as detail, so all
                // entries beneath one linked folder share one issue per category; the files behind
                // the link are not checked.
                addIntegrityIssue(*issues, entry.category, IntegrityLinked, link, QDir::toNativeSeparators(linkPath),
                                  QFile::symLinkTarget(linkPath), core);
                continue;
            }
        }
        const QFileInfo info(full);
        if (!info.isFile()) {
            add(IntegrityFileMissing, QString());
            continue;
        }
        // XML entries are judged only on being well-formed; their size and hash are not compared.
        if (entry.xmlWellFormed) {
            QString detail;
            if (xmlProblem(full, &detail))
                add(IntegrityContentDiffers, detail);
            continue;
        }
        // Comparing the size first finds a mismatch without reading the file to hash it.
        if (info.size() != entry.size) {
            add(IntegritySizeDiffers, tx("预期 %1 字节，实际 %2 字节。").arg(entry.size).arg(info.size()));
            continue;
        }
        const QString actual = fileSha256Hex(full);
        // An empty hash means the file could not be read.
        if (actual.isEmpty())
            add(IntegrityContentDiffers, tx("无法读取文件计算 SHA-256。"));
        else if (actual.compare(entry.sha256, Qt::CaseInsensitive) != 0)
            add(IntegrityContentDiffers, tx("预期 SHA-256 %1，实际 %2。").arg(entry.sha256, actual));
    }
}

// Counts the issues in `before` whose key no longer appears in `after`; issues that are new in
// `after` do not lower the count.
int countRestoredIssues(const QList<IntegrityIssue>& before, const QList<IntegrityIssue>& after)
{
    QSet<QString> remaining;
    for (const IntegrityIssue& issue : after)
        remaining.insert(issue.key());
    int restored = 0;
    for (const IntegrityIssue& issue : before) {
        if (!remaining.contains(issue.key()))
            ++restored;
    }
    return restored;
}
