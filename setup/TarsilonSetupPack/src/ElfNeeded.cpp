#include "TarsilonSetupPack/PackageBuilder.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <elf.h>

namespace tarsilon::setuppack {

namespace {

template <typename T>
bool readAt(QFile& file, quint64 offset, T* out)
{
    return file.seek(qint64(offset)) && file.read(reinterpret_cast<char*>(out), sizeof(T)) == qint64(sizeof(T));
}

} // namespace

bool neededLibraries(const QString& path, QStringList* names)
{
    names->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const quint64 fileSize = quint64(file.size());
    Elf64_Ehdr header{};
    if (!readAt(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB
        || header.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    // The dynamic section and the string table it links to; every offset checked against the file.
    for (quint64 i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        if (!readAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), &section))
            return false;
        if (section.sh_type != SHT_DYNAMIC)
            continue;
        Elf64_Shdr strings{};
        if (section.sh_link >= header.e_shnum
            || !readAt(file, header.e_shoff + quint64(section.sh_link) * sizeof(Elf64_Shdr), &strings)
            || strings.sh_offset > fileSize || strings.sh_size > fileSize - strings.sh_offset
            || section.sh_offset > fileSize || section.sh_size > fileSize - section.sh_offset)
            return false;
        if (!file.seek(qint64(strings.sh_offset)))
            return false;
        const QByteArray table = file.read(qint64(strings.sh_size));
        for (quint64 at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn dyn{};
            if (!readAt(file, section.sh_offset + at, &dyn))
                return false;
            if (dyn.d_tag == DT_NULL)
                break;
            if (dyn.d_tag == DT_NEEDED && dyn.d_un.d_val < quint64(table.size()))
                {
                const char* name = table.constData() + dyn.d_un.d_val;
                *names << QString::fromUtf8(name, int(qstrnlen(name, uint(quint64(table.size()) - dyn.d_un.d_val))));
            }
        }
        return true;
    }
    return true; // static: needs nothing
}

} // namespace tarsilon::setuppack
