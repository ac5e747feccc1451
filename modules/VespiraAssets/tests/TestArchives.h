#pragma once

// Archives for the materialisation tests, written with the archive library's writer (and Python's
// zipfile for a compression method that writer lacks), and a helper-process runner.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace testarchives {

struct Item
{
    enum Kind { File, Folder, SymLink, HardLink };
    Item(QString n = QString(), QByteArray d = QByteArray(), Kind k = File, QString l = QString())
        : name(std::move(n)), data(std::move(d)), kind(k), link(std::move(l))
    {
    }
    QString name;
    QByteArray rawName;                              // when set, stored as these bytes instead of `name`
    QByteArray data;
    Kind kind = File;
    QString link;                                   // target of a link
    qint64 sparseSize = -1;                          // >= 0: a sparse file of this size …
    QList<std::pair<qint64, qint64>> sparseBlocks;   // … with data (zeros) only in these blocks
};

inline Item file(const QString& name, const QByteArray& data) { return Item{name, data}; }
inline Item folder(const QString& name) { return Item{name, {}, Item::Folder}; }

// "zip" (deflate), "zip-store" or "pax"; false when the writer fails.
bool write(const QString& path, const QString& format, const QList<Item>& items);
// A zip holding `name` with `bytes` zeros, LZMA-compressed (far beyond the ratio bound).
bool writeZerosZip(const QString& path, const QString& name, qint64 bytes);

} // namespace testarchives

#include <QProcessEnvironment>

namespace testhelper {

// Runs this test program again as a helper process: its DISABLED_ helper test with
// TARSILON_TEST_HELPER_MODE = `mode` and the given variables added to the environment.
QProcessEnvironment helperEnvironment(const QString& mode, const QList<std::pair<QString, QString>>& variables);
// Runs `test` (a DISABLED_ helper test of this program).
QStringList helperArguments(const QString& test = QStringLiteral("MaterializationHelper.DISABLED_Main"));

} // namespace testhelper
