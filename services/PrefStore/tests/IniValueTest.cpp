/*
 * Checks that values escaped by IniBlockWriter survive a round trip through Qt's own INI reader. A
 * helper writes a list of texts as keys of one section, adds a second section as a sentinel, and
 * opens the file with QSettings using the same UTF-8 codec. The tests compare what QSettings
 * returns with what was written, check that no value can add a line of its own, and check that
 * iniEscapedValue leaves ordinary texts untouched.
 */
#include "src/IniBlockWriter.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

using prefstore::IniBlockWriter;
using prefstore::iniEscapedValue;

namespace {

// Writes every value under [Section] with the block writer and reads the file back with Qt's reader.
QSettings* writeAndRead(const QTemporaryDir& dir, const QStringList& values, QByteArray* text = nullptr)
{
    const QString path = dir.filePath(QStringLiteral("values.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QTextStream out(&file);
    // The writer's stream and the reader's setIniCodec below both use UTF-8; with different codecs
    // the non-ASCII cases would fail for reasons that have nothing to do with escaping.
    out.setCodec("UTF-8");
    IniBlockWriter writer(&out);
    writer.section(QStringLiteral("Section"));
    for (int i = 0; i < values.size(); ++i)
        writer.text(QStringLiteral("Key%1").arg(i), values[i]);
    // A second section comes after the values: if an escaped value swallowed its line break or
    // opened a quote that ran on, After/Last would be missing or wrong when read back.
    writer.section(QStringLiteral("After"));
    writer.text(QStringLiteral("Last"), QStringLiteral("end"));
    // Flushed before close so every escaped line is in the file before it is read back, as bytes
    // or by QSettings.
    out.flush();
    file.close();
    if (text) {
        file.open(QIODevice::ReadOnly);
        *text = file.readAll();
    }
    // Returned on the heap; the caller owns it and must drop it before the QTemporaryDir that
    // holds the file is removed.
    auto* settings = new QSettings(path, QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}

} // namespace

TEST(IniValue, AnyTextReadsBackUnchanged)
{
    const QStringList values = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("a,b"),
        QStringLiteral("semi;colon"),
        QStringLiteral("quote\"inside\""),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("line\nbreak\r\nand\ttab"),
        QStringLiteral("  leading and trailing  "),
        QStringLiteral(" "),
        QStringLiteral("key=value"),
        QStringLiteral("@Variant(\\0\\0\\0\\x7f)"),
        QStringLiteral("@@double"),
        QStringLiteral("@ByteArray(x)"),
        QStringLiteral("#hash [bracket]"),
        QStringLiteral("中文路径/データ/😀"),
        QString::fromUtf8("ctl\x01" "a\x1f" "F\x7f" "9"),
        QStringLiteral("D:\\Data\\,;\"\n"),
        QStringLiteral("\"quoted\""),
        // Bytes of file names that are not UTF-8, as the file-name codec keeps them.
        QStringLiteral("/m/dir") + QChar(0xDCE9),
        QChar(0xDCFF) + QStringLiteral("Aa9,") + QChar(0xDC80),
        QStringLiteral("@") + QChar(0xD800),
    };
    // Declared before the settings so it is destroyed after them, which keeps the file in place
    // while QSettings uses it.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings(writeAndRead(dir, values));
    ASSERT_EQ(settings->status(), QSettings::NoError);
    for (int i = 0; i < values.size(); ++i) {
        const QVariant read = settings->value(QStringLiteral("Section/Key%1").arg(i));
        // The type check catches texts starting with @ that Qt's INI reader would otherwise turn
        // into a typed value.
        EXPECT_EQ(read.userType(), QMetaType::QString) << values[i].toStdString();
        EXPECT_EQ(read.toString(), values[i]) << "escaped as " << iniEscapedValue(values[i]).toStdString();
    }
    EXPECT_EQ(settings->value(QStringLiteral("After/Last")).toString(), QStringLiteral("end"));
}

TEST(IniValue, ValuesCannotAddKeysOrSections)
{
    const QStringList values = {
        QStringLiteral("x\n[Evil]\nInjected=1"),
        QStringLiteral("x\r[Evil2]\rInjected=2"),
        QStringLiteral("\"\nInjected=3"),
        QStringLiteral("\\\nInjected=4"),
    };
    QTemporaryDir dir;
    QByteArray text;
    std::unique_ptr<QSettings> settings(writeAndRead(dir, values, &text));
    EXPECT_EQ(settings->allKeys(),
              (QStringList{QStringLiteral("After/Last"), QStringLiteral("Section/Key0"), QStringLiteral("Section/Key1"),
                           QStringLiteral("Section/Key2"), QStringLiteral("Section/Key3")}));
    // Two section headers, one line per value and Last=end: with four values that is 7 line
    // breaks, so no value spans more than one line.
    EXPECT_EQ(text.count('\n'), 2 + values.size() + 1) << text.constData();
}

TEST(IniValue, PlainValuesAreWrittenAsTheyAre)
{
    // None of these contain anything that needs escaping, not even a leading '#' or an inner
    // space, so they reach the file verbatim; the empty value stays empty.
    for (const QString& v : {QStringLiteral("en_US"), QStringLiteral("/home/me/My Models"), QStringLiteral("#050505"),
                             QStringLiteral("50.0"), QStringLiteral("1.2.3-beta+4"), QString()})
        EXPECT_EQ(iniEscapedValue(v), v);
}
