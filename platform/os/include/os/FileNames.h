#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

namespace tarsilon::os {

// File names are bytes; Qt carries them as text. With the codec installed, a byte that is not part of
// valid UTF-8 travels in a QString as one of U+DC80..U+DCFF and QFile::encodeName gives the byte back,
// so every QFile, QFileInfo, QDir, QProcess and command-line argument keeps the name the system has.
class FileNames
{
public:
    // Installs that codec as the locale codec when the locale's is UTF-8. Once, before the application
    // object, which takes the program's path through it; a process without it sees such names as U+FFFD
    // (which no system call can find).
    static void installCodec();
    // The local path of a file URL, its percent-encoded bytes decoded as a file name (QUrl::toLocalFile
    // reads them as UTF-8 and loses those that are not).
    static QString localFile(const QUrl& url);
    // The file URL of an absolute path, the name's bytes percent-encoded (QUrl::fromLocalFile encodes a kept
    // byte as the UTF-8 of its stand-in, which names another file): the inverse of localFile.
    static QByteArray fileUrl(const QString& path);
    // Whether the name holds a byte that is not text (one the codec kept).
    static bool holdsKeptBytes(const QString& name);
    // The name as text for the user: each kept byte shown as U+FFFD.
    static QString readable(const QString& name);
    // Whether `path` cannot be found because one of its names could not be read as text on its way here:
    // the first missing name matches, read as UTF-8 with U+FFFD, an entry of its folder that is not UTF-8.
    static bool lostAsText(const QString& path);
    // The name's bytes and the name of bytes, as the codec has them whether or not it is installed: for
    // stores that keep a name as bytes.
    static QByteArray toBytes(const QString& name);
    static QString fromBytes(const QByteArray& bytes);
};

} // namespace tarsilon::os
