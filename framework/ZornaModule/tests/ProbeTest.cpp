/*
 * Tests ZornaDependencyProbe's ELF reader and its missing-dependency report. It uses a hand-built
 * minimal shared object and fixture plugins. Damaged copies of both are expected to give no report
 * and no out-of-bounds read. readElfDynamic fills an ElfDynamicInfo with the class, needed names
 * and runpath, and probeMissingDependency turns a file into a one-line report, or an empty string
 * when nothing is missing.
 */
#include "src/ZornaDependencyProbe.h"

#include "ModuleTestSupport.h"

#include <QtEndian>
#include <gtest/gtest.h>

using ZornaDependencyProbe::ElfDynamicInfo;
using ZornaDependencyProbe::probeMissingDependency;
using ZornaDependencyProbe::readElfDynamic;

namespace {

// A minimal 64-bit little-endian shared object: one PT_LOAD over the whole file, one PT_DYNAMIC
// with DT_NEEDED "libnope.so.9", DT_STRTAB, DT_STRSZ and DT_NULL.
QByteArray tinyElf()
{
    // Layout of the 254 bytes: the header starts at 0, two program headers sit at 64 and 120 (64
    // plus one 56-byte entry), dynamic entries start at 176, and the string table runs from 240 to
    // 253.
    QByteArray f(254, '\0');
    // Stores v little-endian in width bytes starting at offset at.
    auto put = [&f](int at, quint64 v, int width) {
        for (int i = 0; i < width; ++i)
            f[at + i] = char((v >> (8 * i)) & 0xff);
    };
    f.replace(0, 4, "\x7f" "ELF");
    f[4] = 2; // 64-bit
    f[5] = 1; // little endian
    f[6] = 1;
    put(16, 3, 2);   // ET_DYN
    put(18, 62, 2);  // x86-64
    put(20, 1, 4);
    put(32, 64, 8);  // e_phoff
    put(52, 64, 2);
    put(54, 56, 2);  // e_phentsize
    put(56, 2, 2);   // e_phnum
    put(64, 1, 4);   // PT_LOAD
    put(64 + 8, 0, 8);
    put(64 + 16, 0, 8);
    put(64 + 32, 254, 8);
    put(64 + 40, 254, 8);
    put(120, 2, 4);  // PT_DYNAMIC
    put(120 + 8, 176, 8);
    put(120 + 16, 176, 8);
    put(120 + 32, 64, 8);
    // Each dynamic entry is an 8-byte tag followed by an 8-byte value. DT_NEEDED's value 1 is an
    // offset into the string table, just past its leading NUL.
    put(176, 1, 8);  put(184, 1, 8);   // DT_NEEDED -> offset 1
    put(192, 5, 8);  put(200, 240, 8); // DT_STRTAB
    put(208, 10, 8); put(216, 14, 8);  // DT_STRSZ
    // The 14 bytes match DT_STRSZ and end exactly at the file's last byte.
    f.replace(240, 14, QByteArray("\0libnope.so.9\0", 14));
    return f;
}

QString writeBytes(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(tarsilon::test::tempRoot()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

} // namespace

TEST(DependencyProbe, ReadsTheDynamicSectionOfAHandMadeFile)
{
    const QString path = writeBytes("libtiny.so", tinyElf());
    ElfDynamicInfo info;
    ASSERT_TRUE(readElfDynamic(path, &info));
    EXPECT_EQ(info.elfClass, 2);
    EXPECT_EQ(info.needed, QStringList{"libnope.so.9"});
    // With the second argument empty, the needed name is reported as not found, together with the
    // file's own name.
    EXPECT_EQ(probeMissingDependency(path, {}),
              "[ZornaLoader] Missing required dependency: libtiny.so -> libnope.so.9 [NOT FOUND]");
}

TEST(DependencyProbe, ReportsAMissingModuleFileAndFindsNothingMissingInAGoodOne)
{
    const QString missing = pluginDir() + "/libNothing.so";
    // A missing module file gets its own line, and a fixture plugin whose needs are all met gets
    // an empty string.
    EXPECT_EQ(probeMissingDependency(missing, {}), "[ZornaLoader] Module file not found: " + missing);
    EXPECT_EQ(probeMissingDependency(pluginDir() + "/libPlugA.so", {}), QString());

    ElfDynamicInfo info;
    ASSERT_TRUE(readElfDynamic(pluginDir() + "/libMissingDep.so", &info));
    EXPECT_TRUE(info.needed.contains("libZornaMiddleDep.so"));
    // The runpath is kept literally, with $ORIGIN not expanded.
    EXPECT_EQ(info.runpath, QStringList{"$ORIGIN"});
}

TEST(DependencyProbe, DamagedFilesGiveNoReportAndNoCrash)
{
    struct Damage {
        const char* what;
        int at;
        QByteArray bytes; // empty: truncate at `at`
    };
    // Offsets refer to tinyElf's layout. 253 drops the table's last NUL, 128 is the PT_DYNAMIC
    // offset field, and 184 sets the DT_NEEDED offset to 0x50, past the 14-byte table. 200 moves
    // DT_STRTAB to 0x1000, outside the only PT_LOAD, which covers 254 bytes.
    const QList<Damage> damages = {
        {"truncated header", 40, {}},
        {"truncated program headers", 150, {}},
        {"truncated dynamic section", 200, {}},
        {"no string terminator", 253, {}},
        {"not ELF", 0, "MZ"},
        {"big endian", 5, "\x02"},
        {"huge phnum", 56, "\xff\xff"},
        {"phoff beyond the file", 32, QByteArray("\xff\xff\xff\x7f", 4)},
        {"dynamic offset beyond the file", 128, QByteArray("\xff\xff\xff\x7f", 4)},
        {"string table outside every segment", 200, QByteArray("\x00\x10\x00\x00", 4)},
        {"name offset beyond the table", 184, "\x50"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        QByteArray bytes = tinyElf();
        if (d.bytes.isEmpty())
            bytes.truncate(d.at);
        else
            bytes.replace(d.at, d.bytes.size(), d.bytes);
        const QString path = writeBytes("libdamaged.so", bytes);
        ElfDynamicInfo info;
        // The result is ignored: a damaged file may or may not fail the read, but the needed name
        // must never come out of it.
        readElfDynamic(path, &info);
        EXPECT_FALSE(info.needed.contains("libnope.so.9"));
        // Every damage gives an empty report, so a broken file is never blamed on a missing
        // dependency.
        EXPECT_EQ(probeMissingDependency(path, {}), QString());
    }

    // Every single-byte change of the small file, and truncations of a real library: whatever
    // comes out, nothing is read out of bounds.
    const QByteArray tiny = tinyElf();
    for (int at = 0; at < tiny.size(); ++at) {
        for (char mask : {char(0xff), char(0x01)}) {
            // Low-bit flips are tried only within the 64-byte header; past it each byte is only
            // inverted.
            if (mask == 0x01 && at >= 64)
                continue;
            QByteArray bytes = tiny;
            bytes[at] = char(bytes[at] ^ mask);
            probeMissingDependency(writeBytes("libflip.so", bytes), {});
        }
    }
    QFile real(pluginDir() + "/libMissingDep.so");
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray original = real.readAll();
    for (int part = 1; part < 32; ++part) {
        ElfDynamicInfo info;
        // qint64 keeps size times part from overflowing int. part runs from 1 to 31, so each
        // prefix is shorter than the whole file.
        readElfDynamic(writeBytes("libcut.so", original.left(int(qint64(original.size()) * part / 32))), &info);
    }
}
