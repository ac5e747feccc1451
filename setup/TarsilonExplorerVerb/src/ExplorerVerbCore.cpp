/*
 * Implements the decisions of the "open with" helper. It reads the small runtime file, picks
 * localized menu values, turns the selection into one absolute path, checks the executable name,
 * and builds the argument list and a quoted log line. Runtime values pass from readSmallFile
 * through line lookup, trimming and strict UTF-8 decoding into MenuConfiguration, whose defaults
 * apply whenever a value is missing or bad. The path and program checks write a reason on failure
 * and leave the output path empty.
 */
#include "TarsilonExplorerVerb/ExplorerVerbCore.h"

#include <os/FileNames.h>
#include <os/UiLanguages.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QUrl>

namespace tarsilon::explorerverb {

namespace {

// CR is counted as trailing because lines are split only at '\n', so a CRLF file leaves '\r' at
// each value's end.
bool isTrailingBlank(char c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

bool isLeadingBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

bool readSmallFile(const QString& path, QByteArray* bytes)
{
    // Clearing first means every false return leaves `bytes` empty.
    bytes->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // An empty file, or one over 65536 bytes, is refused before any read.
    if (size < 1 || size > kMaxRuntimeFileSize)
        return false;
    // One read of at most the limit plus one byte: a file that grew meanwhile is refused too.
    *bytes = file.read(kMaxRuntimeFileSize + 1);
    // The read can still disagree with size(): nothing read, or more than the limit, is refused
    // the same way.
    if (bytes->isEmpty() || bytes->size() > kMaxRuntimeFileSize) {
        bytes->clear();
        return false;
    }
    return true;
}

QByteArray trimMenuValue(const QByteArray& value)
{
    int begin = 0;
    int end = value.size();
    // Trailing blanks are cut first, then leading ones within what remains. For example, "
    // \tTitle\r" gives "Title", and an all-blank value gives an empty array that decodeMenuValue
    // refuses.
    while (end > 0 && isTrailingBlank(value.at(end - 1)))
        --end;
    while (begin < end && isLeadingBlank(value.at(begin)))
        ++begin;
    return value.mid(begin, end - begin);
}

bool decodeMenuValue(const QByteArray& value, QString* text)
{
    text->clear();
    if (value.isEmpty())
        return false;
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull | QTextCodec::IgnoreHeader);
    const QString decoded = QTextCodec::codecForName("UTF-8")->toUnicode(value.constData(), value.size(), &state);
    // Invalid bytes raise invalidChars, and a multi-byte sequence cut off at the end raises
    // remainingChars. Either refuses the whole value instead of returning a partial text.
    if (state.invalidChars > 0 || state.remainingChars > 0 || decoded.isEmpty())
        return false;
    *text = decoded;
    return true;
}

QString readMenuRuntimeValue(const QByteArray& runtimeText, const QString& key, const QString& fallback)
{
    if (key.isEmpty() || runtimeText.isEmpty())
        return fallback;
    // Matching the key together with "=" at a line start keeps "MenuTitle" from matching
    // "MenuTitle.en=…" or "MenuTitleX=…".
    const QByteArray prefix = key.toUtf8() + '=';
    int start = 0;
    // `<=` lets a last line without '\n' be scanned. After a final '\n', the extra pass at the end
    // is empty and cannot match.
    while (start <= runtimeText.size()) {
        int end = runtimeText.indexOf('\n', start);
        if (end < 0)
            end = runtimeText.size();
        // Only the first matching line decides: if its value is blank or invalid, the fallback is
        // returned even when a later line has a good value.
        if (end - start >= prefix.size() && runtimeText.mid(start, prefix.size()) == prefix) {
            QString value;
            const int valueStart = start + prefix.size();
            return decodeMenuValue(trimMenuValue(runtimeText.mid(valueStart, end - valueStart)), &value) ? value
                                                                                                        : fallback;
        }
        start = end + 1;
    }
    return fallback;
}

QString currentUiLocale()
{
    const QStringList languages = os::UiLanguages::preferred();
    return languages.isEmpty() ? QString() : languages.first();
}

QString readLocalizedMenuValue(const QByteArray& runtimeText, const QString& locale, const QString& key,
                               const QString& fallback)
{
    if (!locale.isEmpty()) {
        // The localized steps pass an empty fallback so that a miss falls through. For locale
        // "zh-CN" and key "MenuTitle", the lookup tries "MenuTitle.zh-CN", then "MenuTitle.zh",
        // then "MenuTitle", then `fallback`.
        QString value = readMenuRuntimeValue(runtimeText, key + QLatin1Char('.') + locale, QString());
        if (!value.isEmpty())
            return value;
        const int dash = locale.indexOf(QLatin1Char('-'));
        // `dash > 0` skips the language step for a locale without a dash or one starting with it.
        if (dash > 0) {
            value = readMenuRuntimeValue(runtimeText, key + QLatin1Char('.') + locale.left(dash), QString());
            if (!value.isEmpty())
                return value;
        }
    }
    return readMenuRuntimeValue(runtimeText, key, fallback);
}

MenuConfiguration loadMenuConfiguration(const QByteArray& runtimeText, const QString& locale)
{
    MenuConfiguration c;
    // The general title is read first because the three kind titles fall back to it, so setting
    // only MenuTitle changes all four.
    c.menuTitle = readLocalizedMenuValue(runtimeText, locale, QStringLiteral("MenuTitle"), QString::fromUtf8(kDefaultMenuTitle));
    c.fileMenuTitle = readLocalizedMenuValue(runtimeText, locale, QStringLiteral("FileMenuTitle"), c.menuTitle);
    c.directoryMenuTitle = readLocalizedMenuValue(runtimeText, locale, QStringLiteral("DirectoryMenuTitle"), c.menuTitle);
    c.directoryBackgroundMenuTitle =
        readLocalizedMenuValue(runtimeText, locale, QStringLiteral("DirectoryBackgroundMenuTitle"), c.menuTitle);
    c.menuTooltip = readLocalizedMenuValue(runtimeText, locale, QStringLiteral("MenuTooltip"),
                                           QString::fromUtf8(kDefaultMenuTooltip));
    c.executableName = readMenuRuntimeValue(runtimeText, QStringLiteral("ExecutableName"), QString());
    return c;
}

MenuConfiguration loadMenuConfigurationBeside(const QString& helperDirectory, const QString& locale)
{
    const QString path = helperDirectory + QLatin1Char('/') + QLatin1String(kRuntimeFileRelativePath);
    QByteArray text;
    // The length check counts the bytes of the local file-name encoding. Too long a path, or a
    // failed read, leaves the text empty, which gives every default.
    if (QFile::encodeName(path).size() >= kMaxPathBytes || !readSmallFile(path, &text))
        text.clear();
    return loadMenuConfiguration(text, locale);
}

SelectionKind kindOfSelectedPath(const QString& path)
{
    // A missing path is not a directory, so it counts as File.
    return QFileInfo(path).isDir() ? SelectionKind::Directory : SelectionKind::File;
}

QString chooseMenuTitle(const MenuConfiguration& configuration, SelectionKind kind)
{
    switch (kind) {
    case SelectionKind::File:
        return configuration.fileMenuTitle;
    case SelectionKind::Directory:
        return configuration.directoryMenuTitle;
    case SelectionKind::DirectoryBackground:
        return configuration.directoryBackgroundMenuTitle;
    // None uses the general menu title.
    case SelectionKind::None:
        break;
    }
    return configuration.menuTitle;
}

bool pathFromSelection(const QStringList& items, QString* path, QString* error)
{
    path->clear();
    if (items.isEmpty()) {
        *error = QStringLiteral("Nothing is selected.");
        return false;
    }
    // Items after the first are ignored.
    QString item = items.first();
    const QUrl url(item, QUrl::StrictMode);
    // Text with "://" or a "file:" start is parsed as a strict URL and must be a local file.
    // Anything else is taken as a path as given, and must then be absolute.
    if (item.contains(QLatin1String("://")) || item.startsWith(QLatin1String("file:"))) {
        if (!url.isValid() || !url.isLocalFile()) {
            *error = QStringLiteral("The selected item has no local path: ") + item;
            return false;
        }
        item = tarsilon::os::FileNames::localFile(url);
    }
    if (item.isEmpty() || !QDir::isAbsolutePath(item)) {
        *error = QStringLiteral("The selected item has no local path: ") + item;
        return false;
    }
    *path = item;
    return true;
}

bool resolveApplicationPath(const QString& helperDirectory, const MenuConfiguration& configuration, QString* path,
                            QString* error)
{
    path->clear();
    const QString& name = configuration.executableName;
    if (name.isEmpty()) {
        *error = QStringLiteral("ExecutableName is not set in the runtime file.");
        return false;
    }
    // Refusing "/", "." and ".." keeps the candidate directly inside helperDirectory.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        *error = QStringLiteral("ExecutableName is not a file name: ") + name;
        return false;
    }
    const QString candidate = helperDirectory + QLatin1Char('/') + name;
    // Exactly 4096 bytes is already refused, leaving room for the terminating zero.
    if (QFile::encodeName(candidate).size() >= kMaxPathBytes) {
        *error = QStringLiteral("The host executable path is too long (PATH_MAX).");
        return false;
    }
    *path = candidate;
    return true;
}

QString quoteArgument(const QString& text)
{
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    // Backslashes are copied as they come and only counted. Before a quote, the run gets one more
    // backslash per backslash plus one, so a"b becomes "a\"b" and a\"b becomes "a\\\"b".
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
        } else if (c == QLatin1Char('"')) {
            out += QString(backslashes + 1, QLatin1Char('\\'));
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out += c;
    }
    out += QString(backslashes, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

QString launchPointArgument(const QPoint& point)
{
    return QStringLiteral("--tarsilon-launch-point=%1,%2").arg(point.x()).arg(point.y());
}

QString launchScreenArgument(const QString& screenName)
{
    return screenName.isEmpty() ? QString() : QStringLiteral("--tarsilon-launch-screen=") + screenName;
}

QStringList buildLaunchArguments(const QString& path, const std::optional<QPoint>& cursor, const QString& screenName)
{
    QStringList arguments;
    // Screen and point are sent only with a known cursor, the screen first, and the path always
    // comes last.
    if (cursor) {
        const QString screen = launchScreenArgument(screenName);
        if (!screen.isEmpty())
            arguments << screen;
        arguments << launchPointArgument(*cursor);
    }
    arguments << path;
    return arguments;
}

QString commandLineForLog(const QString& program, const QStringList& arguments)
{
    // The program is quoted like the arguments, and all are joined with single spaces.
    QStringList words{quoteArgument(program)};
    for (const QString& argument : arguments)
        words << quoteArgument(argument);
    return words.join(QLatin1Char(' '));
}

} // namespace tarsilon::explorerverb
