#pragma once

#include <TarsilonSetup/InstallFileManifest.h>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Problems of an integrity check.
enum IntegrityProblem : int {
    IntegrityFileMissing = 0,
    IntegritySizeDiffers = 1,
    IntegrityContentDiffers = 2,
    IntegrityFileListUnavailable = 3,
    IntegrityShortcutInvalid = 4,
    IntegrityLinked = 5, // a symbolic link where a folder or file was installed; `path` is the link
};

// One problem found in an installed directory.
struct IntegrityIssue
{
    int category = IntegrityCategoryFile;
    bool core = false;   // the entry belongs to "core" (exact case)
    int problem = IntegrityFileMissing;
    QString name;        // the entry's relative path, or a label
    QString path;        // absolute, native separators, or a label
    QString detail;      // may be empty

    // "<category>|<case-folded path>": a list holds each key once.
    QString key() const;
};

// Appends the issue unless its trimmed path is empty or the list holds its key already (the first stays).
void addIntegrityIssue(QList<IntegrityIssue>& list, int category, int problem, const QString& name,
                       const QString& path, const QString& detail, bool core);

// What an installation put into `installDir` and which of it to check: the delivery components selected
// by its features (compared ignoring case) and its task map.
struct IntegrityScope
{
    QString installDir;
    QStringList components;
    QMap<QString, bool> tasks;
};

// Checks each applicable entry (size, then SHA-256; well-formedness for XML entries) and appends its
// problem to `issues`. The walk from `installDir` down follows no link: a link in place of a folder or
// file on an entry's way is one IntegrityLinked issue, and nothing behind it is read. Reads and hashes
// files: keep it off the GUI thread.
void verifyInstalledFiles(const QList<InstallFileManifestEntry>& entries, const IntegrityScope& scope,
                          QList<IntegrityIssue>* issues);

// The issues of `before` whose key no longer occurs in `after`.
int countRestoredIssues(const QList<IntegrityIssue>& before, const QList<IntegrityIssue>& after);
