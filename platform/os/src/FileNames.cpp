/*
 * Maps file names between bytes and QString without losing bytes that are not UTF-8. Each such
 * byte becomes one code unit in U+DC80..U+DCFF and turns back into the same byte on the way out.
 * installCodec swaps a UTF-8 locale codec for one that does this, so QFile::encodeName and
 * decodeName follow the same mapping. The other functions convert URLs to paths and paths to URLs,
 * replace kept units for display, and check whether a path holding U+FFFD matches an on-disk name
 * that is not UTF-8.
 */
#include "os/FileNames.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace tarsilon::os {

namespace {

// Bytes below 0x80 always form a valid sequence, so only 0x80..0xFF can become kept units, which
// is this range.
constexpr ushort kKeptFirst = 0xDC80;
constexpr ushort kKeptLast = 0xDCFF;

// Length of the valid UTF-8 sequence at `s` (at most `left` bytes), 0 when there is none.
int sequenceLength(const unsigned char* s, int left)
{
    const unsigned c = s[0];
    // Lead bytes C0, C1, F5..FF and continuation bytes 80..BF give 0.
    const int n = c < 0x80                  ? 1
                  : (c >= 0xC2 && c <= 0xDF) ? 2
                  : (c >= 0xE0 && c <= 0xEF) ? 3
                  : (c >= 0xF0 && c <= 0xF4) ? 4
                                             : 0;
    if (n == 0 || n > left)
        return 0;
    for (int k = 1; k < n; ++k)
        if ((s[k] & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] >= 0xA0) || (c == 0xF0 && s[1] < 0x90) ||
        (c == 0xF4 && s[1] >= 0x90))
        return 0;
    return n;
}

bool isUtf8(const char* bytes, int length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    for (int i = 0; i < length;) {
        const int n = sequenceLength(s + i, length - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool isKept(const QChar* text, int i)
{
    const ushort u = text[i].unicode();
    // A unit in the range that follows a high surrogate is the second half of a real pair, not a
    // kept byte.
    return u >= kKeptFirst && u <= kKeptLast && !(i > 0 && text[i - 1].isHighSurrogate());
}

QString keptToUnicode(const char* in, int length)
{
    QString out;
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    int run = 0;
    int i = 0;
    while (i < length) {
        const int n = sequenceLength(s + i, length - i);
        if (n > 0) {
            i += n;
            continue;
        }
        // Valid text is decoded in runs, and each invalid byte is added as one unit; for example,
        // byte 0xFF becomes U+DCFF.
        out += QString::fromUtf8(in + run, i - run);
        out += QChar(ushort(0xDC00 | s[i]));
        run = ++i;
    }
    out += QString::fromUtf8(in + run, length - run);
    return out;
}

QByteArray keptFromUnicode(const QChar* in, int length)
{
    QByteArray out;
    int run = 0;
    for (int i = 0; i < length; ++i) {
        if (!isKept(in, i))
            continue;
        // Each kept unit gives back its low byte, so U+DC80 becomes 0x80 again.
        out += QString::fromRawData(in + run, i - run).toUtf8();
        out += char(in[i].unicode() & 0xFF);
        run = i + 1;
    }
    out += QString::fromRawData(in + run, length - run).toUtf8();
    return out;
}

// UTF-8 whose bytes outside valid sequences are kept as U+DC80..U+DCFF. Its MIB is not UTF-8's, so Qt
// asks it, not its own UTF-8 check, whether a directory entry's name can be read.
class KeptBytesUtf8Codec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (file names)"); }
    QList<QByteArray> aliases() const override { return {}; }
    int mibEnum() const override { return -106; }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState*) const override
    {
        return keptToUnicode(in, length);
    }
    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState*) const override
    {
        return keptFromUnicode(in, length);
    }
};

} // namespace

void FileNames::installCodec()
{
    QTextCodec* current = QTextCodec::codecForLocale();
    // Only a UTF-8 locale codec (MIB 106) is replaced; any other encoding keeps Qt's codec.
    if (!current || current->mibEnum() != 106)
        return;
    // Qt owns registered codecs from here on.
    QTextCodec::setCodecForLocale(new KeptBytesUtf8Codec);
}

QString FileNames::localFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return QString();
    const QString plain = url.toLocalFile();
    // Without U+FFFD nothing was lost in decoding, so Qt's answer is used as is.
    if (!plain.contains(QChar::ReplacementCharacter))
        return plain;
    QUrl bare(url);
    bare.setQuery(QString());
    bare.setFragment(QString());
    // The percent-decoded raw bytes go through decodeName, so the locale codec, once installCodec
    // has run, keeps non-UTF-8 bytes instead of U+FFFD.
    const QByteArray bytes = QByteArray::fromPercentEncoding(bare.path(QUrl::FullyEncoded).toLatin1());
    QString path = QFile::decodeName(bytes);
    // A host is kept as a leading //host.
    if (!bare.host().isEmpty())
        path.prepend(QStringLiteral("//") + bare.host());
    return path;
}

QByteArray FileNames::fileUrl(const QString& path)
{
    // Kept as they are: the characters a URL's path may hold besides the unreserved ones.
    return QByteArrayLiteral("file://") + toBytes(path).toPercentEncoding(QByteArrayLiteral("/!$&'()*+,;=:@"));
}

bool FileNames::holdsKeptBytes(const QString& name)
{
    for (int i = 0; i < name.size(); ++i)
        if (isKept(name.constData(), i))
            return true;
    return false;
}

QString FileNames::readable(const QString& name)
{
    if (!holdsKeptBytes(name))
        return name;
    QString out = name;
    // Each kept unit shows as U+FFFD, so the result no longer maps back to the original bytes.
    for (int i = 0; i < out.size(); ++i)
        if (isKept(name.constData(), i))
            out[i] = QChar::ReplacementCharacter;
    return out;
}

bool FileNames::lostAsText(const QString& path)
{
    if (!path.contains(QChar::ReplacementCharacter))
        return false;
    // The absolute path is walked one component at a time with lstat. The first missing component
    // must hold U+FFFD, and its folder is then searched for an entry that is not UTF-8 and decodes
    // with replacement to that component.
    const QString absolute =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const QStringList names = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString folder = QStringLiteral("/");
    struct stat info;
    for (const QString& name : names) {
        const QString next = QDir(folder).filePath(name);
        if (::lstat(QFile::encodeName(next).constData(), &info) == 0) {
            folder = next;
            continue;
        }
        if (!name.contains(QChar::ReplacementCharacter))
            return false;
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), &::closedir);
        if (!dir)
            return false;
        while (const dirent* entry = ::readdir(dir.get())) {
            const int length = int(std::strlen(entry->d_name));
            // Only names that are not UTF-8 are compared; a UTF-8 name would have been found by
            // lstat.
            if (!isUtf8(entry->d_name, length) && QString::fromUtf8(entry->d_name, length) == name)
                return true;
        }
        return false;
    }
    // Every component exists, so no name was lost.
    return false;
}

QByteArray FileNames::toBytes(const QString& name)
{
    return keptFromUnicode(name.constData(), name.size());
}

QString FileNames::fromBytes(const QByteArray& bytes)
{
    return keptToUnicode(bytes.constData(), bytes.size());
}

} // namespace tarsilon::os
