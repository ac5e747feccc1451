/*
 * Builds, reads and writes application desktop entries. toText turns the fields into a [Desktop
 * Entry] group plus one group per action, escaping values and quoting Exec arguments with
 * quoteExec; parse reads back the keys it knows and splits Exec with unquoteExec. writeFile writes
 * the bytes to a hidden file beside the target, sets its mode and flushes it, renames it over the
 * target and then flushes the folder, so a reader sees either the old file or the whole new one.
 */
#include "os/DesktopEntry.h"
#include "os/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsilon::os {

namespace {

const QString kGroup = QStringLiteral("Desktop Entry");
const QString kActionGroup = QStringLiteral("Desktop Action ");
// The X- prefix marks a key of the format's own extension space.
const QString kAppIdKey = QStringLiteral("X-Tarsilon-AppId");

// The string escaping of values: \s \n \t \r \\.
QString escapeValue(const QString& value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QLatin1String("\\s");
        else
            out += c;
    }
    return out;
}

// An unknown escape keeps its backslash ("\x" stays "\x"), and a backslash at the very end is
// kept.
QString unescapeValue(const QString& value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        if (n == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (n == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (n == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QLatin1Char('\\') + QString(n);
    }
    return out;
}

// Empty items are dropped, so "a;b;" and "a;;b" both give [a, b].
QStringList splitList(const QString& value)
{
    QStringList items;
    for (const QString& item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        items << item;
    return items;
}

// Flushing the folder makes a rename inside it last across a crash.
bool syncDirectoryOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Fills `failure` only when given and always returns false, so callers can return its result.
bool fail(DesktopEntry::WriteFailure* failure, const char* step, int error)
{
    if (failure)
        *failure = {QString::fromLatin1(step), error};
    return false;
}

} // namespace

QString DesktopEntry::quoteExec(const QStringList& arguments)
{
    // An argument holding any of these characters, or an empty one, is wrapped in double quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList quoted;
    for (QString argument : arguments) {
        // Every % is doubled first, quoted or not, so no argument reads as a field code: "50%"
        // becomes 50%%.
        argument.replace(QLatin1Char('%'), QLatin1String("%%"));
        bool needsQuotes = argument.isEmpty();
        for (const QChar c : argument)
            needsQuotes = needsQuotes || reserved.contains(c);
        if (needsQuotes) {
            QString inner;
            for (const QChar c : argument) {
                if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                    inner += QLatin1Char('\\');
                inner += c;
            }
            argument = QLatin1Char('"') + inner + QLatin1Char('"');
        }
        quoted << argument;
    }
    return quoted.join(QLatin1Char(' '));
}

bool DesktopEntry::canNameProgram(const QString& program)
{
    // A % would be read back as a field code; the name must also pass FileNames::holdsKeptBytes.
    return !program.isEmpty() && !program.contains(QLatin1Char('%')) && !FileNames::holdsKeptBytes(program);
}

// Reverses quoteExec: `"my app" --x %f` gives ["my app", "--x"]. Only an unclosed quote returns
// false.
bool DesktopEntry::unquoteExec(const QString& value, QStringList* arguments)
{
    arguments->clear();
    QString current;
    bool inArgument = false;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Only a space separates arguments; a tab stays inside the word.
        if (c == QLatin1Char(' ')) {
            if (inArgument)
                *arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            inArgument = true;
            for (++i;; ++i) {
                if (i >= value.size())
                    return false; // unterminated
                const QChar q = value.at(i);
                if (q == QLatin1Char('"'))
                    break;
                if (q == QLatin1Char('%') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('%')) {
                    current += q;
                    ++i;
                    continue;
                }
                if (q == QLatin1Char('\\') && i + 1 < value.size()) {
                    const QChar n = value.at(i + 1);
                    if (n == QLatin1Char('"') || n == QLatin1Char('`') || n == QLatin1Char('$') || n == QLatin1Char('\\')) {
                        current += n;
                        ++i;
                        continue;
                    }
                }
                current += q;
            }
        } else if (c == QLatin1Char('%')) {
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('%')) {
                current += c;
                ++i;
            } else if (i + 1 < value.size()) {
                ++i; // a field code such as %f: the launcher fills it, it is no argument of its own here
            }
            // A field code inside a word keeps the text before it: "x%f" gives "x".
            inArgument = inArgument || !current.isEmpty();
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        *arguments << current;
    return true;
}

QString DesktopEntry::toText() const
{
    QString text = QLatin1Char('[') + kGroup + QStringLiteral("]\nType=Application\nVersion=1.4\n");
    const auto line = [&](const QString& key, const QString& value) {
        text += key + QLatin1Char('=') + value + QLatin1Char('\n');
    };
    // One line per language as key[lang]=value, in the map's key order.
    const auto localized = [&](const QString& key, const QMap<QString, QString>& values) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            line(key + QLatin1Char('[') + it.key() + QLatin1Char(']'), escapeValue(it.value()));
    };
    const auto execValue = [](const QStringList& arguments, const QString& fieldCode) {
        // The quoted Exec is escaped as a value as well, so parse must unescape before unquoting:
        // a"b becomes "a\"b" after quoting and "a\\"b" in the file, and reading undoes both steps
        // back to a"b.
        const QString quoted = escapeValue(quoteExec(arguments));
        // The field code goes after the quoted arguments, unquoted, so the launcher still sees it.
        return fieldCode.isEmpty() ? quoted : quoted + QLatin1Char(' ') + fieldCode;
    };
    line(QStringLiteral("Name"), escapeValue(name));
    localized(QStringLiteral("Name"), localizedNames);
    if (!comment.isEmpty())
        line(QStringLiteral("Comment"), escapeValue(comment));
    localized(QStringLiteral("Comment"), localizedComments);
    line(QStringLiteral("Exec"), execValue(exec, fieldCode));
    if (noDisplay)
        line(QStringLiteral("NoDisplay"), QStringLiteral("true"));
    if (!path.isEmpty())
        line(QStringLiteral("Path"), escapeValue(path));
    if (!icon.isEmpty())
        line(QStringLiteral("Icon"), escapeValue(icon));
    line(QStringLiteral("Terminal"), terminal ? QStringLiteral("true") : QStringLiteral("false"));
    if (!applicationId.isEmpty())
        line(kAppIdKey, escapeValue(applicationId));
    if (!categories.isEmpty())
        line(QStringLiteral("Categories"), categories.join(QLatin1Char(';')) + QLatin1Char(';'));
    if (!mimeTypes.isEmpty())
        line(QStringLiteral("MimeType"), mimeTypes.join(QLatin1Char(';')) + QLatin1Char(';'));
    if (!actions.isEmpty()) {
        QStringList ids;
        for (const Action& action : actions)
            ids << action.id;
        line(QStringLiteral("Actions"), ids.join(QLatin1Char(';')) + QLatin1Char(';'));
    }
    for (const Action& action : actions) {
        text += QStringLiteral("\n[") + kActionGroup + action.id + QStringLiteral("]\n");
        line(QStringLiteral("Name"), escapeValue(action.name));
        localized(QStringLiteral("Name"), action.localizedNames);
        line(QStringLiteral("Exec"), execValue(action.exec, action.fieldCode));
    }
    return text;
}

bool DesktopEntry::parse(const QString& text, DesktopEntry* out, QString* error)
{
    *out = DesktopEntry();
    const auto failWith = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QString group;
    bool sawMain = false;
    QString type;
    QStringList actionIds;
    QHash<QString, Action> actions;
    // Lines are trimmed, so indentation and the \r of CRLF text do not matter.
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString lineText = raw.trimmed();
        if (lineText.isEmpty() || lineText.startsWith(QLatin1Char('#')))
            continue;
        if (lineText.startsWith(QLatin1Char('[')) && lineText.endsWith(QLatin1Char(']'))) {
            group = lineText.mid(1, lineText.size() - 2);
            sawMain = sawMain || group == kGroup;
            continue;
        }
        const int eq = lineText.indexOf(QLatin1Char('='));
        // A line with no '=' or an empty key is ignored.
        if (eq <= 0)
            continue;
        const QString key = lineText.left(eq).trimmed();
        const QString value = unescapeValue(lineText.mid(eq + 1).trimmed());
        // Keys not matched here, localized ones such as Name[de] among them, are skipped; a
        // repeated key keeps its last value.
        if (group == kGroup) {
            if (key == QLatin1String("Type"))
                type = value;
            else if (key == QLatin1String("Name"))
                out->name = value;
            else if (key == QLatin1String("Exec") && !unquoteExec(value, &out->exec))
                return failWith(QStringLiteral("Exec cannot be unquoted"));
            else if (key == QLatin1String("Path"))
                out->path = value;
            else if (key == QLatin1String("Icon"))
                out->icon = value;
            else if (key == QLatin1String("Terminal"))
                out->terminal = value == QLatin1String("true");
            else if (key == kAppIdKey)
                out->applicationId = value;
            else if (key == QLatin1String("MimeType"))
                out->mimeTypes = splitList(value);
            else if (key == QLatin1String("Actions"))
                actionIds = splitList(value);
        } else if (group.startsWith(kActionGroup)) {
            // The action is created on its group's first key line, so a group with only unknown
            // keys still yields an action with just its id.
            Action& action = actions[group.mid(kActionGroup.size())];
            action.id = group.mid(kActionGroup.size());
            if (key == QLatin1String("Name"))
                action.name = value;
            else if (key == QLatin1String("Exec") && !unquoteExec(value, &action.exec))
                return failWith(QStringLiteral("Exec cannot be unquoted"));
        }
    }
    if (!sawMain)
        return failWith(QStringLiteral("no [Desktop Entry] group"));
    if (type != QLatin1String("Application"))
        return failWith(QStringLiteral("Type is not Application"));
    // Actions come out in the order of the Actions key; a listed id with no group, or a group not
    // listed, is left out.
    for (const QString& id : actionIds) {
        if (actions.contains(id))
            out->actions << actions.value(id);
    }
    return true;
}

bool DesktopEntry::writeTemporary(const QString& directory, const QByteArray& bytes, const QString& temporaryStem,
                                  unsigned mode, QString* temporaryPath, WriteFailure* failure)
{
    // A hidden name with a fresh UUID in the target's own folder keeps the later rename on one
    // file system.
    const QString path = QDir::cleanPath(directory) + QStringLiteral("/.") + temporaryStem + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".desktop");
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL refuses an existing file and O_NOFOLLOW a link; the file starts at 0600 and gets
    // `mode` only after all bytes are in.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(failure, "temporary_file", errno);
    qint64 written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is taken as EIO so the loop cannot spin.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += n;
    }
    // Data, mode, then fsync, so the content is on disk before a rename can expose it; after the
    // first error the later steps are skipped, though close always runs.
    if (error == 0 && ::fchmod(fd, mode) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // Any failure removes the partial file.
    if (error != 0) {
        ::unlink(native.constData());
        return fail(failure, "write", error);
    }
    *temporaryPath = path;
    return true;
}

bool DesktopEntry::replace(const QString& temporaryPath, const QString& path, WriteFailure* failure)
{
    const QByteArray from = QFile::encodeName(temporaryPath);
    // rename swaps the target in one step; when it fails the temporary file is unlinked so nothing
    // is left behind.
    if (::rename(from.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(from.constData());
        return fail(failure, "replace", error);
    }
    // After a failed flush the new file already sits at `path`, yet the call reports failure.
    if (!syncDirectoryOf(path))
        return fail(failure, "replace", errno);
    return true;
}

bool DesktopEntry::writeFile(const QString& path, const QByteArray& bytes, const QString& temporaryStem,
                             unsigned mode, WriteFailure* failure, QString* temporaryPath)
{
    QString temporary;
    if (!writeTemporary(QFileInfo(path).absolutePath(), bytes, temporaryStem, mode, &temporary, failure))
        return false;
    // The temporary name is handed out before the rename; if replace fails, that file has already
    // been unlinked.
    if (temporaryPath)
        *temporaryPath = temporary;
    return replace(temporary, path, failure);
}

} // namespace tarsilon::os
