/*
 * Tests the trailer that ends a setup package (stub, then payload, then trailer, then optional
 * slack): its fixed-size encoding, the checks that accept or reject a parsed trailer, the search
 * for it in a file's tail, and whole-file verification. `package` builds such files in memory,
 * recording the stub's length as the payload offset and the payload's SHA-256 in lower-case hex.
 * The last test writes a real package with `writePackageFile` and reads it back through
 * `verifyPackage`.
 */
#include <TarsilonSetupPack/PackageBuilder.h>
#include <TarsilonSetupPack/PackageTrailer.h>

#include <TestFiles.h>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <limits>

using namespace tarsilon::setuppack;
using namespace tarsilon::test;

namespace {

// Used as an offset or size so that offset + size overflows a 64-bit sum.
constexpr quint64 kMax = std::numeric_limits<quint64>::max();
// 64 lower-case hex characters, the shape of a SHA-256 hex digest that the valid cases need.
const QByteArray kDigest = QByteArray(64, 'a');

QByteArray sha256Hex(const QByteArray& bytes)
{
    // toHex gives lower case, the only case the parser accepts (see the "upper-case digest" case).
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// stub + payload + trailer + slack.
QByteArray package(const QByteArray& stub, const QByteArray& payload, int slack = 0)
{
    // The offset is the stub's length, so the payload starts right after it. A 17-byte stub and a
    // 300-byte payload give {17, 300, digest}, and `slack` zero bytes follow the trailer.
    return stub + payload + encodeTrailer({quint64(stub.size()), quint64(payload.size()), sha256Hex(payload)})
        + QByteArray(slack, '\0');
}

} // namespace

TEST(PackageTrailer, ValidityEdges)
{
    struct Case
    {
        const char* label;
        quint64 offset;
        quint64 size;
        quint64 at; // the trailer's file offset
        QByteArray digest;
        bool valid;
    };
    // The wrap case: 100 + (kMax - 50) wraps to 49, which is below 1000, yet the case must still
    // be rejected.
    const Case cases[] = {
        {"payload ends at the trailer", 100, 900, 1000, kDigest, true},
        {"payload ends before the trailer", 100, 10, 1000, kDigest, true},
        {"empty payload at the trailer", 1000, 0, 1000, kDigest, true},
        {"one byte past the trailer", 100, 901, 1000, kDigest, false},
        {"offset past the trailer", 1001, 0, 1000, kDigest, false},
        {"offset + size wraps around", 100, kMax - 50, 1000, kDigest, false},
        {"huge offset", kMax, 1, 1000, kDigest, false},
        {"upper-case digest", 0, 1, 1000, QByteArray(64, 'A'), false},
        {"non-hex digest", 0, 1, 1000, QByteArray(63, 'a') + 'g', false},
    };
    for (const Case& c : cases) {
        PackageTrailer trailer;
        const QByteArray bytes = encodeTrailer({c.offset, c.size, c.digest});
        // The encoding's length does not depend on the values, even for kMax.
        ASSERT_EQ(bytes.size(), kTrailerSize) << c.label;
        EXPECT_EQ(parseTrailerAt(bytes, c.at, &trailer), c.valid) << c.label;
        // The parsed trailer is compared only on success, since nothing is expected of it after a
        // rejection.
        if (c.valid)
            EXPECT_EQ(trailer, (PackageTrailer{c.offset, c.size, c.digest})) << c.label;
    }
    // Every byte of the 16-byte magic counts, the zero padding included.
    for (int i = 0; i < kTrailerMagicSize; ++i) {
        // A fresh encoding on each pass, so exactly one bit of the magic differs.
        QByteArray bytes = encodeTrailer({0, 1, kDigest});
        bytes[i] = char(bytes[i] ^ 0x01);
        PackageTrailer trailer;
        EXPECT_FALSE(parseTrailerAt(bytes, 1000, &trailer)) << "magic byte " << i;
    }
    // The offset field starts at byte 16, right after the 16-byte magic, and is stored
    // little-endian: 0x0102030405060708 is written as 08 07 06 05 04 03 02 01.
    EXPECT_EQ(encodeTrailer({0x0102030405060708ull, 2, kDigest}).mid(16, 8), QByteArray("\x08\x07\x06\x05\x04\x03\x02\x01"));
}

TEST(PackageTrailer, SearchToleratesSixteenBytesOfSlack)
{
    const QByteArray bytes = package("#!/bin/sh\nexit 0\n", QByteArray(300, 'p'));
    struct Case
    {
        const char* label;
        QByteArray file;
        bool found;
    };
    const Case cases[] = {
        {"trailer at the end", bytes, true},
        {"16 bytes of slack", bytes + QByteArray(16, 'x'), true},
        {"17 bytes of slack", bytes + QByteArray(17, 'x'), false},
        {"truncated", bytes.left(bytes.size() - 1), false},
        {"shorter than a trailer", bytes.right(kTrailerSize - 1), false},
        {"trailer only, empty payload", encodeTrailer({0, 0, sha256Hex({})}), true},
    };
    for (const Case& c : cases) {
        PackageTrailer trailer;
        // Only the last kTrailerSize + kMaxTrailerSlack bytes go in, with the file's full size,
        // from which the trailer's file offset follows. The cases expect 16 bytes of slack to be
        // found and 17 not.
        const QByteArray tail = c.file.right(kTrailerSize + kMaxTrailerSlack);
        EXPECT_EQ(findTrailerInTail(tail, quint64(c.file.size()), &trailer), c.found) << c.label;
    }
}

TEST(PackageTrailer, VerificationNeedsTheDigest)
{
    const QString dir = freshDir("verify");
    // A 3 MiB payload (3 << 20) with 16 zero bytes of slack after the trailer.
    const QByteArray good = package("#!/bin/sh\nexit 0\n", QByteArray(3 << 20, 'p'), 16);
    QByteArray flipped = good;
    // Byte 100 lies past the 17-byte stub, inside the payload, so the trailer still parses and
    // only the digest check can catch the change.
    flipped[100] = char(flipped[100] ^ 0x20);
    struct Case
    {
        const char* label;
        QByteArray file;
        PackageCheck check;
    };
    const Case cases[] = {
        {"good", good, PackageCheck::Valid},
        {"one payload byte flipped", flipped, PackageCheck::DigestMismatch},
        {"truncated", good.left(good.size() / 2), PackageCheck::NoTrailer},
        {"empty", QByteArray(), PackageCheck::NoTrailer},
    };
    for (const Case& c : cases) {
        const QString path = dir + "/" + c.label + ".run";
        ASSERT_TRUE(writeFile(path, c.file));
        EXPECT_EQ(verifyPackage(path), c.check) << c.label;
    }
    // A missing file is Unreadable, unlike the empty file in the cases, which is NoTrailer.
    EXPECT_EQ(verifyPackage(dir + "/missing.run"), PackageCheck::Unreadable);

    // The writer's output verifies, and its trailer describes the stub and the archive.
    ASSERT_TRUE(writeFile(dir + "/stub.sh", "#!/bin/sh\nexit 3\n"));
    ASSERT_TRUE(writeFile(dir + "/payload.tar.gz", QByteArray(5000, 'z')));
    QString error;
    ASSERT_TRUE(writePackageFile(dir + "/stub.sh", dir + "/payload.tar.gz", dir + "/out.run", &error)) << qPrintable(error);
    PackageTrailer trailer;
    ASSERT_EQ(verifyPackage(dir + "/out.run", &trailer), PackageCheck::Valid);
    // The offset 17 is the length of the 17-byte stub written above.
    EXPECT_EQ(trailer, (PackageTrailer{17, 5000, sha256Hex(QByteArray(5000, 'z'))}));
    EXPECT_TRUE(QFileInfo(dir + "/out.run").isExecutable());
}
