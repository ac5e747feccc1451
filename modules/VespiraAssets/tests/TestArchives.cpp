/*
 * Writes test archives through libarchive as zip (deflate or stored) or pax tar, with regular,
 * sparse and hard-linked files, folders, symlinks, and names given as raw bytes. Each entry's
 * header is written before its data, and the archive is closed at the end so its trailer is
 * written. A zip compressed with LZMA, which this writer does not produce, is made by running a
 * python3 zipfile script instead. The testhelper functions build the environment and gtest
 * arguments used to run this test program again as a helper process.
 */
#include "TestArchives.h"

#include <QFile>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

namespace testarchives {

bool write(const QString& path, const QString& format, const QList<Item>& items)
{
    // The deleter frees the writer on every early return as well as at the end.
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    // Any format starting with "zip" selects zip, and "zip-store" also turns compression off.
    // Every other format string writes pax.
    const bool zip = format.startsWith(QLatin1String("zip"));
    int set = zip ? archive_write_set_format_zip(a.get()) : archive_write_set_format_pax(a.get());
    if (set == ARCHIVE_OK && format == QLatin1String("zip-store"))
        set = archive_write_set_options(a.get(), "zip:compression=store");
    if (set != ARCHIVE_OK || archive_write_open_filename(a.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    for (const Item& item : items) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
        // Raw bytes are stored unchanged, so a name that is not valid UTF-8 can be written.
        // Otherwise the name is encoded as UTF-8.
        if (item.rawName.isEmpty())
            archive_entry_set_pathname_utf8(e.get(), item.name.toUtf8().constData());
        else
            archive_entry_set_pathname(e.get(), item.rawName.constData());
        // Fixed permissions and modification time keep the metadata identical across runs. Folders
        // get 0755 below.
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_mtime(e.get(), 1700000000, 0);
        // Counts only the bytes of a sparse file's data blocks, which is the amount of data the
        // writer expects after the header.
        qint64 payload = 0;
        switch (item.kind) {
        case Item::Folder:
            archive_entry_set_filetype(e.get(), AE_IFDIR);
            archive_entry_set_perm(e.get(), 0755);
            break;
        case Item::SymLink:
            archive_entry_set_filetype(e.get(), AE_IFLNK);
            archive_entry_set_symlink_utf8(e.get(), item.link.toUtf8().constData());
            break;
        case Item::HardLink:
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_hardlink_utf8(e.get(), item.link.toUtf8().constData());
            // A hard link carries no data of its own, so its size is 0 and nothing is written
            // after its header.
            archive_entry_set_size(e.get(), 0);
            break;
        case Item::File:
            archive_entry_set_filetype(e.get(), AE_IFREG);
            // The declared size is the file's full logical size. Each (offset, length) block adds
            // its length to the payload: blocks (0, 4096) and (1048576, 4096) give 8192 bytes to
            // write.
            if (item.sparseSize >= 0) {
                archive_entry_set_size(e.get(), item.sparseSize);
                for (const auto& block : item.sparseBlocks) {
                    archive_entry_sparse_add_entry(e.get(), block.first, block.second);
                    payload += block.second;
                }
            } else {
                archive_entry_set_size(e.get(), item.data.size());
            }
            break;
        }
        // A name that is not valid UTF-8 is stored as its bytes, with a warning.
        const int header = archive_write_header(a.get(), e.get());
        // A warning is tolerated only for raw-byte names. Any other non-OK result fails the whole
        // write.
        if (header != ARCHIVE_OK && !(header == ARCHIVE_WARN && !item.rawName.isEmpty()))
            return false;
        if (item.kind == Item::File && item.sparseSize >= 0) {
            // Zeros are written in 64 KiB chunks: a payload of 100000 goes out as 65536 then 34464
            // bytes. A short write fails the whole write.
            const std::vector<char> zeros(1 << 16, 0);
            for (qint64 left = payload; left > 0;) {
                const size_t n = size_t(std::min<qint64>(left, qint64(zeros.size())));
                if (archive_write_data(a.get(), zeros.data(), n) != la_ssize_t(n))
                    return false;
                left -= qint64(n);
            }
        } else if (item.kind == Item::File && !item.data.isEmpty()) {
            if (archive_write_data(a.get(), item.data.constData(), size_t(item.data.size())) != item.data.size())
                return false;
        }
    }
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

bool writeZerosZip(const QString& path, const QString& name, qint64 bytes)
{
    // force_zip64 is used because the entry's size is not known when it is opened and may be
    // large. Zeros are written in 1 MiB blocks.
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "path, name, size = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
        "with zipfile.ZipFile(path, 'w', zipfile.ZIP_LZMA) as z:\n"
        "    with z.open(name, 'w', force_zip64=True) as f:\n"
        "        block = bytes(1 << 20)\n"
        "        while size > 0:\n"
        "            n = min(size, len(block)); f.write(block[:n]); size -= n\n");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path, name, QString::number(bytes)});
    // Waits up to 120 s. Returns false if python3 cannot start, times out, crashes or exits with a
    // non-zero code.
    return python.waitForFinished(120000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

} // namespace testarchives


namespace testhelper {

// Starts from the current environment. The caller's variables are inserted after the mode, so one
// with the same name, the mode variable included, replaces it.
QProcessEnvironment helperEnvironment(const QString& mode, const QList<std::pair<QString, QString>>& variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARSILON_TEST_HELPER_MODE"), mode);
    for (const auto& v : variables)
        env.insert(v.first, v.second);
    return env;
}

QStringList helperArguments(const QString& test)
{
    // gtest skips DISABLED_ tests unless asked, so the second flag is what lets the filtered
    // helper test run.
    return {QStringLiteral("--gtest_filter=") + test, QStringLiteral("--gtest_also_run_disabled_tests")};
}

} // namespace testhelper
