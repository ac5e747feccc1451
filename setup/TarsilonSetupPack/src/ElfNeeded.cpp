/*
 * Reads and patches the dynamic-section strings of 64-bit little-endian ELF files. One internal
 * scan, dynamicStrings, checks the header, finds the first SHT_DYNAMIC section and its linked
 * string table, and collects each DT_NEEDED, DT_RUNPATH and DT_RPATH string together with the file
 * offset of its bytes. neededLibraries and readRunPath filter that list. setRunPath writes new
 * bytes at those offsets, so the file's size and layout stay the same. Each public function opens
 * its own QFile, so calls share no state.
 */
#include "TarsilonSetupPack/PackageBuilder.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <elf.h>

namespace tarsilon::setuppack {

namespace {

// Reads sizeof(T) raw bytes at `offset`; a failed seek or a short read gives false, which is how
// offsets past the file end are refused.
template <typename T>
bool readAt(QFile& file, quint64 offset, T* out)
{
    return file.seek(qint64(offset)) && file.read(reinterpret_cast<char*>(out), sizeof(T)) == qint64(sizeof(T));
}

} // namespace

namespace {

// One string of the dynamic section: its tag and its file offset inside the string table.
struct DynamicString
{
    qint64 tag;
    quint64 fileOffset;
    QByteArray text;
};

// The DT_NEEDED, DT_RUNPATH and DT_RPATH strings, every offset checked against the file.
bool dynamicStrings(QFile& file, QList<DynamicString>* strings)
{
    strings->clear();
    const quint64 fileSize = quint64(file.size());
    Elf64_Ehdr header{};
    // The header is read as a raw struct, so the magic, 64-bit class, little-endian data and an
    // Elf64_Shdr-sized section entry are all required first.
    if (!readAt(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB
        || header.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    for (quint64 i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        if (!readAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), &section))
            return false;
        if (section.sh_type != SHT_DYNAMIC)
            continue;
        Elf64_Shdr table{};
        // Each bound is tested as size > fileSize - offset after offset <= fileSize, so no sum can
        // wrap: offset 100 with size 50 in a 120-byte file fails because 50 > 20.
        if (section.sh_link >= header.e_shnum
            || !readAt(file, header.e_shoff + quint64(section.sh_link) * sizeof(Elf64_Shdr), &table)
            || table.sh_offset > fileSize || table.sh_size > fileSize - table.sh_offset
            || section.sh_offset > fileSize || section.sh_size > fileSize - section.sh_offset)
            return false;
        if (!file.seek(qint64(table.sh_offset)))
            return false;
        const QByteArray text = file.read(qint64(table.sh_size));
        // Entries are read until DT_NULL or until a whole Elf64_Dyn no longer fits in the section.
        for (quint64 at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn dyn{};
            if (!readAt(file, section.sh_offset + at, &dyn))
                return false;
            if (dyn.d_tag == DT_NULL)
                break;
            if ((dyn.d_tag == DT_NEEDED || dyn.d_tag == DT_RUNPATH || dyn.d_tag == DT_RPATH)
                && dyn.d_un.d_val < quint64(text.size())) {
                const char* name = text.constData() + dyn.d_un.d_val;
                // A string ends at its NUL or at the table's end, whichever comes first, so an
                // unterminated last string stays inside `text`.
                const uint length = qstrnlen(name, uint(quint64(text.size()) - dyn.d_un.d_val));
                strings->append({dyn.d_tag, table.sh_offset + dyn.d_un.d_val, QByteArray(name, int(length))});
            }
        }
        // Only the first dynamic section is read.
        return true;
    }
    return true; // static: no dynamic section
}

} // namespace

bool neededLibraries(const QString& path, QStringList* names)
{
    names->clear();
    QFile file(path);
    QList<DynamicString> strings;
    if (!file.open(QIODevice::ReadOnly) || !dynamicStrings(file, &strings))
        return false;
    for (const DynamicString& s : strings) {
        if (s.tag == DT_NEEDED)
            *names << QString::fromUtf8(s.text);
    }
    return true;
}

bool readRunPath(const QString& path, QString* runPath)
{
    runPath->clear();
    QFile file(path);
    QList<DynamicString> strings;
    if (!file.open(QIODevice::ReadOnly) || !dynamicStrings(file, &strings))
        return false;
    // DT_RUNPATH is searched across all strings first, so it wins even over a DT_RPATH that comes
    // earlier in the section.
    for (const qint64 tag : {qint64(DT_RUNPATH), qint64(DT_RPATH)}) {
        for (const DynamicString& s : strings) {
            if (s.tag == tag) {
                *runPath = QString::fromUtf8(s.text);
                return true;
            }
        }
    }
    return true;
}

bool setRunPath(const QString& path, const QByteArray& value, QString* error)
{
    QFile file(path);
    QList<DynamicString> strings;
    if (!file.open(QIODevice::ReadWrite) || !dynamicStrings(file, &strings)) {
        *error = QStringLiteral("Not a readable ELF file: ") + path;
        return false;
    }
    for (const DynamicString& s : strings) {
        if (s.tag != DT_RUNPATH && s.tag != DT_RPATH)
            continue;
        // Bytes are overwritten in place, so the new value may be shorter but never longer. Old
        // "/home/b/bin" (11 bytes) with "$ORIGIN" (7) becomes 7 bytes plus 5 zeros, which also
        // covers the old terminator.
        if (s.text.size() < value.size()) {
            *error = QStringLiteral("The run path of %1 is too short for %2").arg(path, QString::fromUtf8(value));
            return false;
        }
        // The new value and zeros over the whole old string.
        const QByteArray replacement = value + QByteArray(s.text.size() - value.size() + 1, '\0');
        if (!file.seek(qint64(s.fileOffset)) || file.write(replacement) != replacement.size()) {
            *error = QStringLiteral("Cannot write ") + path;
            return false;
        }
    }
    return true;
}

} // namespace tarsilon::setuppack
