#include "SettingsForms.h"

#include "DirAtlas.h"
#include "IniBlockWriter.h"

#include <os/SystemPath.h>

#include <QDebug>
#include <QDir>
#include <QRegularExpression>

namespace prefstore {

std::optional<QString> folderForm(const QString& text)
{
    if (hasControlCharacters(text))
        return std::nullopt;
    // A backslash is part of a Linux file name, never a separator; white space at either end is part of
    // a name too and only decides whether the text is blank.
    if (text.trimmed().isEmpty())
        return QString();
    // A ".." after a symbolic link is the parent of its target; a relative path keeps its "..".
    const QString path = tarsilon::os::SystemPath::cleanToMake(text);
    return path == QLatin1String(".") ? QString() : path;
}

std::optional<QString> downloadRootForm(const QString& text)
{
    const std::optional<QString> folder = folderForm(text);
    if (!folder || folder->isEmpty())
        return folder;
    return DirAtlas::getVespiraUserDownloadRootDirPath(*folder);
}

std::optional<QString> languageForm(const QString& text)
{
    if (hasControlCharacters(text))
        return std::nullopt;
    const QString name = text.trimmed();
    return name;
}

QString regionForm(const QString& text, bool allowAuto)
{
    const QString region = text.trimmed().toLower();
    static const QStringList known = {QStringLiteral("china"), QStringLiteral("europe"), QStringLiteral("japan"),
                                      QStringLiteral("north-america")};
    if (known.contains(region))
        return region;
    return allowAuto ? QStringLiteral("auto") : QString();
}

std::optional<QString> versionForm(const QString& text)
{
    const QString version = text.trimmed();
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z.+-]{1,64}$"));
    if (version.isEmpty() || pattern.match(version).hasMatch())
        return version;
    return std::nullopt;
}

QString chooseDefaultLanguage(const QStringList& preferred, bool userDefaultIsChinese)
{
    bool chinese = userDefaultIsChinese;
    for (const QString& entry : preferred) {
        if (entry.trimmed().isEmpty())
            continue;
        QString name = entry;
        name.replace(QLatin1Char('_'), QLatin1Char('-'));
        name = name.trimmed().toLower();
        chinese = name == QLatin1String("zh") || name.startsWith(QLatin1String("zh-"));
        break;
    }
    return chinese ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
}

void warnRefused(const char* where, const QString& text)
{
    qWarning() << QStringLiteral("%1 - 忽略无效的设置值:").arg(QLatin1String(where)) << text;
}

} // namespace prefstore
