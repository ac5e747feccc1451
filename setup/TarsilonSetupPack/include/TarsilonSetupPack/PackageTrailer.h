#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The setup package "<product>-<version>.run": an sh stub, the payload (a gzip-compressed tar) and the
// trailer behind it. The trailer is 32 bytes (16 bytes of magic "TARSILCAB0001" and three zero bytes,
// payloadOffset and payloadSize as little-endian unsigned 64-bit numbers) followed by the payload's
// SHA-256 as 64 lower-case hexadecimal digits. Up to 16 bytes of slack after it are tolerated.
namespace tarsilon::setuppack {

inline constexpr char kTrailerMagic[] = "TARSILCAB0001"; // followed by three zero bytes
inline constexpr int kTrailerMagicSize = 16;
inline constexpr int kTrailerFieldsSize = 32;
inline constexpr int kDigestHexSize = 64;
inline constexpr int kTrailerSize = kTrailerFieldsSize + kDigestHexSize;
inline constexpr int kMaxTrailerSlack = 16;

struct PackageTrailer
{
    quint64 payloadOffset = 0;
    quint64 payloadSize = 0;
    QByteArray sha256Hex; // 64 lower-case hexadecimal digits

    bool operator==(const PackageTrailer& o) const
    {
        return payloadOffset == o.payloadOffset && payloadSize == o.payloadSize && sha256Hex == o.sha256Hex;
    }
};

// The 96 trailer bytes.
QByteArray encodeTrailer(const PackageTrailer& trailer);

// The trailer in `bytes` (96 bytes) found at file offset `trailerOffset`: true when the magic matches in
// all 16 bytes, payloadOffset <= trailerOffset and payloadSize <= trailerOffset - payloadOffset (so no sum
// can overflow), and the digest is 64 lower-case hexadecimal digits.
[[nodiscard]] bool parseTrailerAt(const QByteArray& bytes, quint64 trailerOffset, PackageTrailer* trailer);

// The trailer of a package of `fileSize` bytes whose last min(fileSize, 112) bytes are `tail`: the
// candidates end 0, 1, ..., 16 bytes before the file end, nearest first; the first valid one wins.
[[nodiscard]] bool findTrailerInTail(const QByteArray& tail, quint64 fileSize, PackageTrailer* trailer);

enum class PackageCheck {
    Valid,
    Unreadable,     // the file cannot be opened or read
    NoTrailer,      // no valid trailer
    DigestMismatch, // the payload's SHA-256 differs from the trailer's
};

// Finds the trailer and hashes the payload, streamed in 1 MiB blocks. Only Valid means the payload may
// be used.
[[nodiscard]] PackageCheck verifyPackage(const QString& path, PackageTrailer* trailer = nullptr);
QString packageCheckText(PackageCheck check);

} // namespace tarsilon::setuppack
