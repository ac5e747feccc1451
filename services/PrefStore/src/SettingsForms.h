#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Normal forms of setting texts, shared by the loaders and the setters. An empty optional means the
// text is refused (control characters where a name or a path is expected, a malformed version).
namespace prefstore {

// Trimmed, backslashes to slashes, cleaned; "." and blanks become empty.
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

} // namespace prefstore
