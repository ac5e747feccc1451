/*
 * Defines what data the application opens and how that is described to the user: one supported
 * format, "3DGS", with the suffixes ksx, json and ply and a number for each. Suffix checks, the
 * file dialog filter and the "Supported Results" summary are all built from these lists, and the
 * lists are rebuilt on every call. selectLocalizedText picks a plugin text for a language with
 * fallbacks. dialogStartDirectory chooses where open dialogs start, using the saved settings and
 * falling back to known user folders.
 */
#include "TarsilonFilePolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "AppSettingsManager.h"
#include "os/KnownFolders.h"

namespace TarsilonFilePolicy {

QList<SupportedFormat> supportedFormats()
{
    SupportedFormat splats;
    splats.id = QStringLiteral("3DGS");
    splats.displayName = QCoreApplication::translate("TarsilonFilePolicy", "3DGS");
    // The suffix entries are taken from supportedSuffixEntries, so the format and the suffix
    // lookups share one list.
    splats.suffixEntries = supportedSuffixEntries();
    splats.formatNames = QStringList{QStringLiteral("KSX"), QStringLiteral("3D Tiles"), QStringLiteral("PLY")};
    return {splats};
}

QList<SuffixEntry> supportedSuffixEntries()
{
    // The numbers 1 to 3 are what dataFormatForSuffix returns; 0 there means that no suffix
    // matched.
    return {{QStringLiteral("ksx"), 1}, {QStringLiteral("json"), 2}, {QStringLiteral("ply"), 3}};
}

QStringList supportedSuffixes()
{
    QStringList suffixes;
    for (const SuffixEntry& entry : supportedSuffixEntries())
        suffixes << entry.suffix;
    return suffixes;
}

bool isSupportedSourceSuffix(const std::string& resultTypeId, const QString& suffix, QString* formatId)
{
    // The type id is trimmed and compared case-sensitively with format ids, while the suffix is
    // compared case-insensitively, so "PLY" matches "ply".
    const QString type = QString::fromUtf8(resultTypeId.data(), int(resultTypeId.size())).trimmed();
    // A file's suffix as it is: "ply " is not "ply".
    const QString& wanted = suffix;
    if (type.isEmpty() || wanted.isEmpty())
        return false;
    const QList<SupportedFormat> formats = supportedFormats();
    for (const SupportedFormat& format : formats) {
        if (format.id != type)
            continue;
        for (const SuffixEntry& entry : format.suffixEntries) {
            if (entry.suffix.compare(wanted, Qt::CaseInsensitive) == 0) {
                if (formatId)
                    *formatId = format.id;
                return true;
            }
        }
        // Once the type is found, its suffixes alone decide; no other format is tried.
        return false;
    }
    return false;
}

namespace {

// The translation stored under `key` when it is not empty.
bool lookUpTranslation(const TarsilonLocalizedText& text, const std::string& key, QString* out)
{
    const auto it = text.translations.find(key);
    if (it == text.translations.end() || it->second.empty())
        return false;
    *out = QString::fromStdString(it->second);
    return true;
}

} // namespace

QString selectLocalizedText(const TarsilonLocalizedText& text, const QString& language, const QString& fallback)
{
    // For example, "zh-CN" is tried as "zh_CN", then as "zh", then the default text is used, and
    // then the fallback.
    QString key = language.trimmed();
    key.replace(QLatin1Char('-'), QLatin1Char('_'));
    const std::string utf8 = key.toStdString();
    QString found;
    if (lookUpTranslation(text, utf8, &found))
        return found;
    const std::size_t underscore = utf8.find('_');
    if (underscore != std::string::npos && lookUpTranslation(text, utf8.substr(0, underscore), &found))
        return found;
    if (!text.text.empty())
        return QString::fromStdString(text.text);
    return fallback;
}

int dataFormatForSuffix(const QString& suffix)
{
    // Unlike isSupportedSourceSuffix, surrounding white space and one leading dot are removed, so
    // ".PLY " gives 3.
    QString wanted = suffix.trimmed();
    if (wanted.startsWith(QLatin1Char('.')))
        wanted.remove(0, 1);
    for (const SuffixEntry& entry : supportedSuffixEntries()) {
        if (entry.suffix.compare(wanted, Qt::CaseInsensitive) == 0)
            return entry.kind;
    }
    return 0;
}

QString supportedResultsText()
{
    QStringList parts;
    for (const SupportedFormat& format : supportedFormats())
        parts << QCoreApplication::translate("TarsilonFilePolicy", "%1 (%2)")
                     .arg(format.displayName, format.formatNames.join(QStringLiteral(" / ")));
    // Untranslated, this gives "Supported Results: 3DGS (KSX / 3D Tiles / PLY)".
    return QCoreApplication::translate("TarsilonFilePolicy", "Supported Results: %1")
        .arg(parts.join(QStringLiteral(" \u00B7 ")));
}

QString openFileDialogFilter()
{
    QStringList patterns;
    for (const QString& suffix : supportedSuffixes())
        patterns << QStringLiteral("*.%1").arg(suffix);
    // Untranslated, this gives "Supported Files (*.ksx *.json *.ply);;All Files (*)".
    return QStringLiteral("%1 (%2);;%3 (*)")
        .arg(QCoreApplication::translate("TarsilonFilePolicy", "Supported Files"), patterns.join(QLatin1Char(' ')),
             QCoreApplication::translate("TarsilonFilePolicy", "All Files"));
}

QString normalizedDialogPath(const QString& path)
{
    // A stored folder as it is: white space at its ends and backslashes belong to its names.
    return path.trimmed().isEmpty() ? QString() : path;
}

QString defaultDialogDirectory()
{
    using tarsilon::os::KnownFolders;
    const QString home = KnownFolders::home();
    // The first existing folder in the order desktop, documents, home is used; if none exists,
    // home is returned unchecked.
    for (const QString& path : {KnownFolders::desktop(), KnownFolders::documents(), home}) {
        if (!path.isEmpty() && QFileInfo(path).isDir())
            return QDir::cleanPath(path);
    }
    return home;
}

QString dialogStartDirectory(int kind)
{
    const AppSettingsManager* settings = AppSettingsManager::instance();
    // Kind 1 reads the folder-dialog setting; any other kind reads the file-dialog setting.
    QString folder = normalizedDialogPath(kind == 1 ? settings->getLastOpenFolderDialogDirectory()
                                                    : settings->getLastOpenFileDialogDirectory());
    if (!folder.isEmpty())
        folder = QDir::cleanPath(folder);
    // A relative folder (written by older builds) names no place a dialog can start in.
    if (QDir::isRelativePath(folder))
        folder.clear();
    return folder.isEmpty() ? defaultDialogDirectory() : folder;
}

} // namespace TarsilonFilePolicy
