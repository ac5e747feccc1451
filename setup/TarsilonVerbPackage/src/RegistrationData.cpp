/*
 * Turns the registration settings and the runtime texts into the freedesktop files of the
 * file-manager command. parseRegistrationTargets produces the target list that the three builders
 * take: a desktop entry, a KDE service menu for files or for folders, and a shared-mime-info
 * package. Each builder reads its menu titles through loadMenuConfiguration, once for the plain
 * keys and once per locale in kLocales, and strips accelerator marks with withoutAccelerator.
 * Every path stays as kInstallDirToken for the register script to replace.
 */
#include "TarsilonVerbPackage/RegistrationData.h"

#include <TarsilonExplorerVerb/ExplorerVerbCore.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tarsilon::verbpackage {

using explorerverb::MenuConfiguration;

namespace {

// Only MIME types with this prefix become default-opener associations or shared-mime-info types.
const QString kOurMimePrefix = QStringLiteral("application/x-tarsilon-");

// Desktop-entry locale names for the runtime file's locales.
const struct
{
    // The locale name as passed to loadMenuConfiguration, e.g. "zh-CN".
    const char* runtimeLocale;
    // The key used for localized names and for "Name[...]" lines, e.g. "zh_CN".
    const char* desktopLocale;
} kLocales[] = {{"zh-CN", "zh_CN"}, {"en", "en"}};

} // namespace

QString withoutAccelerator(const QString& title)
{
    // Matches one character in parentheses at the very end, with the blanks before it: "Open with
    // Tarsilon (&T)" becomes "Open with Tarsilon", while "(&TT)" is left to the loop below.
    static const QRegularExpression trailing(QStringLiteral("\\s*\\(&[^)]\\)$"));
    QString text = title;
    text.remove(trailing);
    QString out;
    // Trace: "Save && &Open" gives "Save & Open"; a lone "&" at the end is dropped.
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += text.at(i);
    }
    return out;
}

bool parseRegistrationTargets(const QByteArray& configJson, QList<RegistrationTarget>* targets, QString* error)
{
    targets->clear();
    QByteArray json = configJson;
    // The UTF-8 byte-order mark is removed before parsing.
    if (json.startsWith("\xEF\xBB\xBF"))
        json.remove(0, 3);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        *error = QStringLiteral("The registration settings are not a JSON object: ") + parseError.errorString();
        return false;
    }
    const QJsonValue list = document.object().value(QStringLiteral("targets"));
    if (!list.isArray()) {
        *error = QStringLiteral("The registration settings have no \"targets\" array.");
        return false;
    }
    for (const QJsonValue& value : list.toArray()) {
        // An entry that is not an object reads as an empty object, so its type is empty and
        // parsing fails; the targets appended before it stay in the list.
        const QJsonObject object = value.toObject();
        const QString type = object.value(QStringLiteral("type")).toString();
        if (type.isEmpty()) {
            *error = QStringLiteral("A target has no \"type\".");
            return false;
        }
        // A missing "registrySubKey" gives an empty MIME type, the folder-background case.
        targets->append({type, object.value(QStringLiteral("registrySubKey")).toString()});
    }
    return true;
}

os::DesktopEntry buildDesktopEntry(const QByteArray& runtimeText, const QList<RegistrationTarget>& targets)
{
    // E.g. "@TARSILON_INSTALL_DIR@/TarsilonExplorerVerb".
    const QString helper = QLatin1String(kInstallDirToken) + QLatin1Char('/') + QLatin1String(kHelperName);
    // The keys without a locale are English; zh_CN and en get their own below.
    const MenuConfiguration plain = explorerverb::loadMenuConfiguration(runtimeText, QStringLiteral("en-US"));

    os::DesktopEntry entry;
    entry.name = withoutAccelerator(plain.menuTitle);
    entry.comment = plain.menuTooltip;
    entry.exec = QStringList{helper};
    entry.fieldCode = QStringLiteral("%F");
    entry.icon = QLatin1String(kInstallDirToken) + QStringLiteral("/Resources/Icon/tarsilon_app.png");
    entry.noDisplay = true;
    // Only our own types: a type listed here makes the entry a default candidate for it.
    for (const RegistrationTarget& target : targets) {
        // Duplicates are skipped, so two targets with one MIME type list it once.
        if (target.mimeType.startsWith(kOurMimePrefix) && !entry.mimeTypes.contains(target.mimeType))
            entry.mimeTypes << target.mimeType;
    }
    // Both actions run the same helper with the same field code; only their titles differ.
    os::DesktopEntry::Action files{QStringLiteral("open-file"), withoutAccelerator(plain.fileMenuTitle), {helper}, {}, entry.fieldCode};
    os::DesktopEntry::Action folders{QStringLiteral("open-folder"), withoutAccelerator(plain.directoryMenuTitle), {helper}, {}, entry.fieldCode};
    // Each locale loads the runtime texts again, so the localized titles are independent of the
    // plain ones above.
    for (const auto& locale : kLocales) {
        const MenuConfiguration c = explorerverb::loadMenuConfiguration(runtimeText, QLatin1String(locale.runtimeLocale));
        const QString key = QLatin1String(locale.desktopLocale);
        entry.localizedNames.insert(key, withoutAccelerator(c.menuTitle));
        entry.localizedComments.insert(key, c.menuTooltip);
        files.localizedNames.insert(key, withoutAccelerator(c.fileMenuTitle));
        folders.localizedNames.insert(key, withoutAccelerator(c.directoryMenuTitle));
    }
    entry.actions = {files, folders};
    return entry;
}

QByteArray buildServiceMenu(const QByteArray& runtimeText, const QList<RegistrationTarget>& targets, ServiceMenuKind kind)
{
    const bool folders = kind == ServiceMenuKind::Folders;
    QStringList mimeTypes;
    for (const RegistrationTarget& target : targets) {
        // For Folders only "inode/directory" is kept; for Files every other non-empty type,
        // including ones that are not ours. Targets with an empty MIME type appear in neither
        // menu.
        const bool folder = target.mimeType == QLatin1String("inode/directory");
        if (!target.mimeType.isEmpty() && folder == folders && !mimeTypes.contains(target.mimeType))
            mimeTypes << target.mimeType;
    }
    const auto title = [&](const MenuConfiguration& c) {
        return withoutAccelerator(folders ? c.directoryMenuTitle : c.fileMenuTitle).toUtf8();
    };
    // The type list always ends in ";", so no matching targets gives "MimeType=;".
    QByteArray text = "[Desktop Entry]\nType=Service\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\nMimeType="
        + mimeTypes.join(QLatin1Char(';')).toUtf8() + ";\nActions=open;\n\n[Desktop Action open]\nName="
        + title(explorerverb::loadMenuConfiguration(runtimeText, QStringLiteral("en-US"))) + '\n';
    for (const auto& locale : kLocales)
        text += "Name[" + QByteArray(locale.desktopLocale) + "]="
            + title(explorerverb::loadMenuConfiguration(runtimeText, QLatin1String(locale.runtimeLocale))) + '\n';
    text += "Icon=" + QByteArray(kInstallDirToken) + "/Resources/Icon/tarsilon_app.png\nExec=" + QByteArray(kInstallDirToken)
        + '/' + kHelperName + " %F\n";
    return text;
}

QByteArray buildMimePackage(const QList<RegistrationTarget>& targets)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const RegistrationTarget& target : targets) {
        // Targets outside our prefix, or whose type lacks a leading dot (such as "Directory"), get
        // no MIME type here.
        if (!target.mimeType.startsWith(kOurMimePrefix) || !target.type.startsWith(QLatin1Char('.')))
            continue;
        // E.g. ".ply" gives the comment "PLY model for Tarsilon" and the glob "*.ply".
        const QByteArray extension = target.type.mid(1).toUtf8();
        xml += "  <mime-type type=\"" + target.mimeType.toUtf8() + "\">\n";
        xml += "    <comment>" + extension.toUpper() + " model for Tarsilon</comment>\n";
        xml += "    <glob pattern=\"*." + extension + "\"/>\n";
        // Recognises a file that starts with "ply" followed by LF or CRLF, whatever its name.
        if (extension == "ply")
            xml += "    <magic priority=\"50\">\n"
                   "      <match type=\"string\" offset=\"0\" value=\"ply\\n\"/>\n"
                   "      <match type=\"string\" offset=\"0\" value=\"ply\\r\\n\"/>\n"
                   "    </magic>\n";
        xml += "  </mime-type>\n";
    }
    xml += "</mime-info>\n";
    return xml;
}

} // namespace tarsilon::verbpackage
