#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <initializer_list>
#include <optional>

// Normal forms of setting texts, shared by the loaders and the setters. An empty optional means the
// text is refused (control characters where a name or a path is expected, a malformed version).
namespace prefstore {

// Cleaned as the system takes it for a folder to be made (tarsilon::os::SystemPath::cleanToMake); white space and backslashes belong to the names;
// "." and blanks become empty.
std::optional<QString> folderForm(const QString& text);
// The folder form passed through the download-root rule of the runtime paths.
std::optional<QString> downloadRootForm(const QString& text);
// Trimmed (blank gives empty, which the caller replaces by the default language).
std::optional<QString> languageForm(const QString& text);
// Lower-cased known region, else "auto" (when allowed) or empty.
QString regionForm(const QString& text, bool allowAuto);
// Trimmed; empty, or ^[0-9A-Za-z.+-]{1,64}$.
std::optional<QString> versionForm(const QString& text);

// "zh_CN" when the first non-blank entry of `preferred` is Chinese ("zh" or "zh-..." after
// underscores become hyphens, any case); with no such entry, `userDefaultIsChinese` decides.
QString chooseDefaultLanguage(const QStringList& preferred, bool userDefaultIsChinese);

// Logs "<where> - 忽略无效的设置值:" with the refused text.
void warnRefused(const char* where, const QString& text);

// One spelling of an enumeration value in the settings file; a value's first entry is how it is written.
template <typename E>
struct EnumText
{
    E value;
    const char* text;
};

// The value spelled `text` (exactly), else `fallback`.
template <typename E, std::size_t N>
E enumFromText(const QString& text, const EnumText<E> (&table)[N], E fallback)
{
    for (const EnumText<E>& entry : table) {
        if (text == QLatin1String(entry.text))
            return entry.value;
    }
    return fallback;
}

// The spelling of `value`; a value missing from the table is written as `fallback`.
template <typename E, std::size_t N>
QString enumText(E value, const EnumText<E> (&table)[N], E fallback)
{
    for (const E wanted : {value, fallback}) {
        for (const EnumText<E>& entry : table) {
            if (entry.value == wanted)
                return QLatin1String(entry.text);
        }
    }
    return QString();
}

} // namespace prefstore
