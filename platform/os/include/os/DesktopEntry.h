#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace tarsilon::os {

// A freedesktop desktop entry of type Application: the Linux form of a shell link. Only the keys
// below are read and written; localised keys and other groups are ignored on reading.
struct DesktopEntry
{
    struct Action
    {
        QString id;
        QString name;
        QStringList exec; // program and arguments, unquoted
        QMap<QString, QString> localizedNames; // locale ("zh_CN", "en") -> Name[locale]; written only
        QString fieldCode;                     // "%F", "%U"...: appended to Exec as is; written only
    };

    QString name;
    QStringList exec; // program and arguments, unquoted; quoted on writing
    QString path;     // working directory
    QString icon;
    bool terminal = false;
    QString applicationId; // "X-Tarsilon-AppId"
    QStringList mimeTypes;
    QList<Action> actions;
    // Written only (reading ignores them): Name[locale], Comment and Comment[locale], NoDisplay, and a
    // field code appended to Exec unquoted.
    QMap<QString, QString> localizedNames;
    QString comment;
    QMap<QString, QString> localizedComments;
    bool noDisplay = false;
    QString fieldCode;
    QStringList categories; // written only: "Categories=A;B;"

    // The file's text ([Desktop Entry] group first, then one group per action).
    QString toText() const;
    // Parses `text`; false with a reason for a missing main group, a Type other than Application or
    // an Exec that cannot be unquoted.
    static bool parse(const QString& text, DesktopEntry* out, QString* error);

    // Exec quoting: an argument with reserved characters goes in double quotes, with `"`, "`", "$" and
    // "\" escaped by a backslash; "%" is doubled. Then the string escaping of the file format.
    static QString quoteExec(const QStringList& arguments);
    static bool unquoteExec(const QString& value, QStringList* arguments);
    // False when no Exec can name `program` so that desktops start it: GIO looks for the program before it
    // undoes the "%%" of a "%", so an entry whose program path holds a "%" is never loaded; and the entry
    // is UTF-8 text, which cannot hold a name's byte that is not (FileNames::holdsKeptBytes).
    static bool canNameProgram(const QString& program);

    // Writes `text` to a new exclusive temporary file beside `path` (".<stem>-<uuid>.desktop" with
    // `temporaryStem`), fsyncs it, renames it over `path` and fsyncs the folder; `mode` is set before
    // the rename. False with errno and a step name ("temporary_file", "write", "replace") on failure;
    // the temporary file never stays behind.
    struct WriteFailure
    {
        QString step;
        int error = 0;
    };
    static bool writeFile(const QString& path, const QByteArray& bytes, const QString& temporaryStem,
                          unsigned mode, WriteFailure* failure, QString* temporaryPath = nullptr);
    // Writes the temporary file only (for checks before the rename); see writeFile.
    static bool writeTemporary(const QString& directory, const QByteArray& bytes, const QString& temporaryStem,
                               unsigned mode, QString* temporaryPath, WriteFailure* failure);
    // Renames `temporaryPath` over `path` and fsyncs the folder; the temporary file is removed on failure.
    static bool replace(const QString& temporaryPath, const QString& path, WriteFailure* failure);
};

} // namespace tarsilon::os
