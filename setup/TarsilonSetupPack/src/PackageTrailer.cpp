/*
 * Encodes, finds and checks the fixed-size trailer that marks a payload inside a package file. The
 * trailer holds magic bytes, the payload's little-endian offset and size, and its SHA-256 as
 * lowercase hex. verifyPackage reads the file's tail, findTrailerInTail tries candidate positions
 * through parseTrailerAt, and the payload range the trailer names is then hashed and compared with
 * its digest.
 */
#include "TarsilonSetupPack/PackageTrailer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace tarsilon::setuppack {

namespace {

QByteArray magicBytes()
{
    // sizeof - 1 drops the literal's terminating NUL, and the rest of the kTrailerMagicSize field
    // stays zero, so encoding and parsing compare the same padded bytes.
    QByteArray magic(kTrailerMagicSize, '\0');
    std::memcpy(magic.data(), kTrailerMagic, sizeof(kTrailerMagic) - 1);
    return magic;
}

bool isLowerHex(const QByteArray& text)
{
    return text.size() == kDigestHexSize && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

QByteArray encodeTrailer(const PackageTrailer& trailer)
{
    QByteArray bytes = magicBytes();
    bytes.resize(kTrailerFieldsSize);
    qToLittleEndian<quint64>(trailer.payloadOffset, bytes.data() + 16);
    qToLittleEndian<quint64>(trailer.payloadSize, bytes.data() + 24);
    return bytes + trailer.sha256Hex;
}

bool parseTrailerAt(const QByteArray& bytes, quint64 trailerOffset, PackageTrailer* trailer)
{
    if (bytes.size() != kTrailerSize || bytes.left(kTrailerMagicSize) != magicBytes())
        return false;
    const quint64 offset = qFromLittleEndian<quint64>(bytes.constData() + 16);
    const quint64 size = qFromLittleEndian<quint64>(bytes.constData() + 24);
    // The payload must end at or before the trailer's start. Comparing size with trailerOffset -
    // offset cannot overflow as offset + size could. With the trailer at 1000 and offset 200, size
    // 800 passes and 801 fails.
    if (offset > trailerOffset || size > trailerOffset - offset)
        return false;
    const QByteArray digest = bytes.mid(kTrailerFieldsSize);
    // Only the lowercase form that QByteArray::toHex produces is accepted, so verifyPackage can
    // compare digests with plain equality.
    if (!isLowerHex(digest))
        return false;
    *trailer = {offset, size, digest};
    return true;
}

bool findTrailerInTail(const QByteArray& tail, quint64 fileSize, PackageTrailer* trailer)
{
    if (fileSize < quint64(kTrailerSize) || quint64(tail.size()) > fileSize)
        return false;
    // The trailer flush with the file's end is tried first, then each start one byte earlier, up
    // to kMaxTrailerSlack bytes back, stopping before a candidate that would begin ahead of the
    // tail. For example, fileSize 5000 with a 300-byte tail gives tailStart 4700, and a candidate
    // at 4800 is read from tail index 100.
    const quint64 tailStart = fileSize - quint64(tail.size());
    const quint64 slack = std::min<quint64>(fileSize - kTrailerSize, kMaxTrailerSlack);
    for (quint64 i = 0; i <= slack; ++i) {
        const quint64 at = fileSize - kTrailerSize - i;
        if (at < tailStart)
            break;
        if (parseTrailerAt(tail.mid(int(at - tailStart), kTrailerSize), at, trailer))
            return true;
    }
    return false;
}

PackageCheck verifyPackage(const QString& path, PackageTrailer* found)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PackageCheck::Unreadable;
    const quint64 size = quint64(file.size());
    // Only this many bytes from the end, or the whole file if it is smaller, can hold a trailer
    // that findTrailerInTail would accept.
    const qint64 tailSize = qint64(std::min<quint64>(size, kTrailerSize + kMaxTrailerSlack));
    if (!file.seek(qint64(size) - tailSize))
        return PackageCheck::Unreadable;
    const QByteArray tail = file.read(tailSize);
    if (tail.size() != tailSize)
        return PackageCheck::Unreadable;
    PackageTrailer trailer;
    if (!findTrailerInTail(tail, size, &trailer))
        return PackageCheck::NoTrailer;
    // *found is set before hashing, so a caller sees the trailer even on DigestMismatch or a later
    // read failure.
    if (found)
        *found = trailer;
    if (!file.seek(qint64(trailer.payloadOffset)))
        return PackageCheck::Unreadable;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint64 remaining = trailer.payloadSize;
    while (remaining > 0) {
        const qint64 want = qint64(std::min<quint64>(remaining, quint64(block.size())));
        const qint64 got = file.read(block.data(), want);
        if (got <= 0)
            return PackageCheck::Unreadable;
        hash.addData(block.constData(), int(got));
        remaining -= quint64(got);
    }
    return hash.result().toHex() == trailer.sha256Hex ? PackageCheck::Valid : PackageCheck::DigestMismatch;
}

QString packageCheckText(PackageCheck check)
{
    switch (check) {
    case PackageCheck::Valid:
        return QStringLiteral("valid");
    case PackageCheck::Unreadable:
        return QStringLiteral("the package cannot be read");
    case PackageCheck::NoTrailer:
        return QStringLiteral("no valid trailer");
    case PackageCheck::DigestMismatch:
        return QStringLiteral("the payload's SHA-256 does not match the trailer");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

} // namespace tarsilon::setuppack
