#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

// The decision logic of the file-manager command "open with Tarsilon": its runtime texts, the title by
// kind of selection, the path it opens, where the host executable lies and the host's argument list.
// Pure functions on the caller's thread; only readSmallFile and the *Beside helpers touch the disk.
namespace tarsilon::explorerverb {

// The runtime file, relative to the helper's folder.
inline constexpr char kRuntimeFileRelativePath[] = "SystemIntegration/ContextMenuRuntime.ini";
inline constexpr qint64 kMaxRuntimeFileSize = 65536;
// The longest path the command builds, in bytes with the terminating zero (PATH_MAX).
inline constexpr int kMaxPathBytes = 4096;

inline constexpr char kDefaultMenuTitle[] = "使用Tarsilon打开(&C)";
inline constexpr char kDefaultMenuTooltip[] = "使用 Tarsilon 打开选中的文件或文件夹";

// The whole file when it holds 1 to 65,536 bytes; false for a missing, empty, larger or unreadable file.
[[nodiscard]] bool readSmallFile(const QString& path, QByteArray* bytes);

// Trailing CR, LF, blanks and tabs and leading blanks and tabs removed.
QByteArray trimMenuValue(const QByteArray& value);

// Strict UTF-8 decoding: false for an empty value or invalid UTF-8.
[[nodiscard]] bool decodeMenuValue(const QByteArray& value, QString* text);

// The value of the first line that begins with `key` followed by "=" (case-sensitive; section headers
// and other lines are ignored; a byte-order mark is not removed), trimmed and decoded; `fallback` when
// the key is empty, missing, or its value is empty or not valid UTF-8.
QString readMenuRuntimeValue(const QByteArray& runtimeText, const QString& key, const QString& fallback);

// The user's interface locale as "xx-YY" (or "xx"), from os::UiLanguages; empty when none is set.
QString currentUiLocale();

// key + "." + locale, then key + "." + the language part of the locale, then the plain key with `fallback`.
QString readLocalizedMenuValue(const QByteArray& runtimeText, const QString& locale, const QString& key,
                               const QString& fallback);

struct MenuConfiguration
{
    QString menuTitle;
    QString fileMenuTitle;
    QString directoryMenuTitle;
    QString directoryBackgroundMenuTitle;
    QString menuTooltip;
    QString executableName; // not localized; empty: the command cannot launch

    bool operator==(const MenuConfiguration& o) const
    {
        return menuTitle == o.menuTitle && fileMenuTitle == o.fileMenuTitle && directoryMenuTitle == o.directoryMenuTitle
            && directoryBackgroundMenuTitle == o.directoryBackgroundMenuTitle && menuTooltip == o.menuTooltip
            && executableName == o.executableName;
    }
};

// The menu values from the runtime text (an empty text gives every default).
MenuConfiguration loadMenuConfiguration(const QByteArray& runtimeText, const QString& locale);
// The same from "<helperDirectory>/SystemIntegration/ContextMenuRuntime.ini"; the defaults when the
// file is missing, too large or unreadable, or its path would exceed PATH_MAX.
MenuConfiguration loadMenuConfigurationBeside(const QString& helperDirectory, const QString& locale);

enum class SelectionKind {
    None,                // nothing with a file-system path
    File,                // a selected file (or an item whose kind cannot be read)
    Directory,           // a selected folder
    DirectoryBackground, // no selection, the background of an open folder
};

// The kind of a selected path: Directory for an existing folder, File for anything else.
SelectionKind kindOfSelectedPath(const QString& path);
QString chooseMenuTitle(const MenuConfiguration& configuration, SelectionKind kind);

// The path the command opens: the first selected item only. A "file:" URL gives its local path; an
// item without a local path (another URL scheme, empty, relative) or no item at all: false with a reason.
[[nodiscard]] bool pathFromSelection(const QStringList& items, QString* path, QString* error);

// "<helperDirectory>/<ExecutableName>". False with a reason when ExecutableName is empty or not a
// plain file name (a "/" or a "." or ".." name would leave the helper's folder), or the path needs
// PATH_MAX bytes or more.
[[nodiscard]] bool resolveApplicationPath(const QString& helperDirectory, const MenuConfiguration& configuration,
                                          QString* path, QString* error);

// Quoting for the logged command line, read back exactly by a Windows-style command-line parser:
// backslashes before a double quote and before the closing quote are doubled, quotes escaped.
QString quoteArgument(const QString& text);

QString launchPointArgument(const QPoint& point);        // "--tarsilon-launch-point=x,y"
QString launchScreenArgument(const QString& screenName); // "--tarsilon-launch-screen=<name>", empty for no name

// The host's arguments: the screen argument (when the cursor is known and the screen has a name),
// the point argument (when the cursor is known), then the path. Passed as a list, never through a shell.
QStringList buildLaunchArguments(const QString& path, const std::optional<QPoint>& cursor, const QString& screenName);

// The program and its arguments, each quoted with quoteArgument, for the log.
QString commandLineForLog(const QString& program, const QStringList& arguments);

} // namespace tarsilon::explorerverb
