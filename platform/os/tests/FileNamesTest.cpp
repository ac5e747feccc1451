#include "os/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using tarsilon::os::FileNames;

namespace {

// Creates `name` (bytes) in `folder` without going through text.
bool createByBytes(const QTemporaryDir& folder, const QByteArray& name)
{
    const int fd = ::open((QFile::encodeName(folder.path()) + '/' + name).constData(), O_CREAT | O_WRONLY, 0600);
    return fd >= 0 && ::close(fd) == 0;
}

} // namespace

// Names that are not UTF-8 reach the system as their bytes through every Qt file API once the codec is in.
TEST(FileNames, NamesThatAreNotTextKeepTheirBytes)
{
    FileNames::installCodec();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QList<QByteArray> names{QByteArrayLiteral("lat\xe9.ply"), QByteArrayLiteral("\xff\xfe.ply"),
                                  QByteArrayLiteral("cut\xe2\x82.ply"), QByteArrayLiteral("surrogate\xed\xa0\x80.ply"),
                                  QByteArrayLiteral("caf\xc3\xa9.ply")};
    for (const QByteArray& bytes : names) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        ASSERT_TRUE(createByBytes(dir, bytes));
        const QString name = QFile::decodeName(bytes);
        EXPECT_EQ(QFile::encodeName(name), bytes);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).contains(name));
        // A file manager's or a drop's URL: percent-encoded bytes.
        const QUrl url(QStringLiteral("file://") + QString::fromLatin1(QFile::encodeName(path).toPercentEncoding("/")));
        EXPECT_EQ(FileNames::localFile(url), path);
        EXPECT_EQ(FileNames::localFile(QUrl::fromLocalFile(path)), path);
        // The URL handed to the desktop names the same file.
        EXPECT_EQ(FileNames::localFile(QUrl::fromEncoded(FileNames::fileUrl(path))), path);
        const bool text = bytes == QByteArrayLiteral("caf\xc3\xa9.ply");
        EXPECT_EQ(FileNames::holdsKeptBytes(name), !text);
        EXPECT_EQ(FileNames::readable(name), QString::fromUtf8(bytes));
        // Read as UTF-8 on its way (a text store, a process without the codec): not found, and why.
        EXPECT_EQ(FileNames::lostAsText(dir.filePath(QString::fromUtf8(bytes))), !text);
    }
    EXPECT_FALSE(FileNames::lostAsText(dir.filePath(QStringLiteral("gone\uFFFD.ply"))));
    EXPECT_FALSE(FileNames::lostAsText(dir.filePath(QStringLiteral("gone.ply"))));
    // A folder on the way whose name is not text.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QFile::decodeName("f\xe9")));
    EXPECT_TRUE(FileNames::lostAsText(dir.filePath(QStringLiteral("f\uFFFD/model.ply"))));
}
