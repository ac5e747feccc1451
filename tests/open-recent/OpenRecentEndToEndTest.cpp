// The viewer started from a folder of its own with the window frame, the canvas, data routing, the splat
// plug-in and the home module opens the sample from its command line. The index then holds one recent
// entry with the file's size and a thumbnail captured from the canvas; a second open reuses it, and one
// after the thumbnail turned flat replaces it.
#include "GlbWriter.h"
#include "PreviewCache.h"
#include "RecentEntries.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <DirAtlas.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

const char* const kModules[] = {"DrawTuning", "SourceRouter", "MainChrome", "ScenePane", "AssetLobby"};

// Copies the host, its core modules, the splat plug-in and the section-plane tool (which accepts
// candidate presentations) into `root` with a manifest of their own.
bool prepareApplication(const QDir& root)
{
    root.mkpath("ZornaConfig");
    root.mkpath("Modules/Core");
    root.mkpath("Modules/Plugins");
    bool ok = QFile::copy(TARSILON_BIN_DIR "/Tarsilon", root.filePath("Tarsilon"))
              && QFile::copy(TARSILON_BIN_DIR "/libRadianceLoader.so", root.filePath("libRadianceLoader.so"))
              && QFile::copy(TARSILON_BIN_DIR "/Modules/Plugins/libSliceTool.so",
                             root.filePath("Modules/Plugins/libSliceTool.so"));
    QString manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n";
    int priority = 100;
    for (const char* name : kModules) {
        const QString library = QString("Modules/Core/lib%1.so").arg(name);
        ok = ok && QFile::copy(QString(TARSILON_BIN_DIR "/") + library, root.filePath(library));
        manifest += QString("  <module><moduleName>%1</moduleName><moduleType>core</moduleType>"
                            "<moduleEnable>true</moduleEnable><moduleLoadPriority>%2</moduleLoadPriority></module>\n")
                        .arg(name)
                        .arg(priority);
        priority += 100;
    }
    manifest += "  <module><moduleName>SliceTool</moduleName><moduleType>plugin</moduleType>"
                "<moduleEnable>true</moduleEnable></module>\n</Modules>\n";
    return ok && tarsilon::test::writeFile(root.filePath("ZornaConfig/Modules.xml"), manifest.toUtf8());
}

// Starts the viewer on `file`, waits until `done` holds for its recent entry, then closes it as a
// window manager would.
std::optional<ResourceIndexRepository::RecentResource>
runViewer(const QDir& root, const QString& file,
          const std::function<bool(const ResourceIndexRepository::RecentResource&)>& done, int settleMs)
{
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(root.filePath("Tarsilon"), {file});
    if (!host.waitForStarted(10000))
        return std::nullopt;
    const QString key = ResourceIndexRepository::normalizedLocatorKey(file);
    std::optional<ResourceIndexRepository::RecentResource> seen;
    for (int waited = 0; waited < 180000 && host.state() == QProcess::Running; waited += 500) {
        tarsilon::test::spin(500);
        seen = tarsilon::test::recentEntry(key);
        if (seen && done(*seen))
            break;
    }
    tarsilon::test::spin(settleMs);
    host.terminate();
    if (!host.waitForFinished(60000)) {
        host.kill();
        host.waitForFinished(10000);
    }
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    return tarsilon::test::recentEntry(key);
}

TEST(OpenRecentEndToEnd, OpeningTheSampleRecordsItsSizeAndAThumbnailOfTheCanvas)
{
    if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
        TARSILON_SKIP_OR_FAIL("runs only on an X server of its own (tests/support/run-on-display.sh)");
    QTemporaryDir dir;
    const QDir root(dir.path());
    ASSERT_TRUE(prepareApplication(root));
    // A plain background, so that the captured model stands out against it.
    ASSERT_TRUE(tarsilon::test::writeFile(DirAtlas::getSettingsFilePath(),
                                          "[Appearance]\nCanvasBackgroundMode=SolidColor\n"
                                          "CanvasBackgroundColor=#050505\n"));
    const QString sample = QFileInfo(TARSILON_SOURCE_DIR "/samples/tarsilon-sample.ply").canonicalFilePath();
    const qint64 sampleSize = QFileInfo(sample).size();
    ASSERT_GT(sampleSize, 0);
    const PreviewCache cache;

    auto complete = [&](const ResourceIndexRepository::RecentResource& entry) {
        return entry.sizeBytes == sampleSize && !entry.thumbnailKey.isEmpty()
               && QFileInfo::exists(cache.thumbnailFilePath(entry.thumbnailKey));
    };
    const auto first = runViewer(root, sample, complete, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sizeBytes, sampleSize);
    ASSERT_FALSE(first->thumbnailKey.isEmpty());

    const QString thumbnail = cache.thumbnailFilePath(first->thumbnailKey);
    QImageReader reader(thumbnail);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(512, 320));
    const QString artifact = tarsilon::test::artifactPath("open-thumbnail.png");
    QFile::remove(artifact);
    EXPECT_TRUE(image.save(artifact));
    const QColor centre = image.pixelColor(256, 160);
    const QColor background("#050505");
    const int distance = qAbs(centre.red() - background.red()) + qAbs(centre.green() - background.green())
                         + qAbs(centre.blue() - background.blue());
    EXPECT_GT(distance, 30) << "the centre shows the model, not the background: " << centre.name().toStdString();

    // The second open reuses the stored thumbnail: the file stays as it was.
    QFile stored(thumbnail);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    stored.close();
    const QDateTime modified = QFileInfo(thumbnail).lastModified();
    const auto second = runViewer(
        root, sample,
        [&](const ResourceIndexRepository::RecentResource& entry) { return entry.lastOpenedAt > first->lastOpenedAt; },
        3000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->thumbnailKey, first->thumbnailKey);
    EXPECT_EQ(second->sizeBytes, sampleSize);
    EXPECT_EQ(QFileInfo(thumbnail).lastModified(), modified) << "no new capture was stored";
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), bytes);
    stored.close();

    // A flat thumbnail (as a capture taken before the model was drawn left one) is not kept: the next open
    // captures the model and replaces it under the same key.
    QImage flat(512, 320, QImage::Format_RGB32);
    flat.fill(QColor("#1c1c1c"));
    ASSERT_TRUE(flat.save(thumbnail, "jpg"));
    const auto showsModel = [&] {
        const QImage current(thumbnail);
        return !current.isNull() && current.pixelColor(256, 160) != current.pixelColor(4, 4)
               && qAbs(current.pixelColor(256, 160).lightness() - QColor("#1c1c1c").lightness()) > 10;
    };
    const auto third = runViewer(
        root, sample,
        [&](const ResourceIndexRepository::RecentResource& entry) {
            return entry.lastOpenedAt > second->lastOpenedAt && entry.thumbnailKey == first->thumbnailKey && showsModel();
        },
        0);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->thumbnailKey, first->thumbnailKey);
    EXPECT_TRUE(showsModel()) << "the flat thumbnail was replaced by one of the model";
    const QString replaced = tarsilon::test::artifactPath("open-thumbnail-replaced.png");
    QFile::remove(replaced);
    EXPECT_TRUE(QImage(thumbnail).save(replaced));
}

TEST(OpenRecentEndToEnd, OpeningATilesetRecordsTheSizeOfTheFilesItReadsInItsFolder)
{
    if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
        TARSILON_SKIP_OR_FAIL("runs only on an X server of its own (tests/support/run-on-display.sh)");
    QTemporaryDir dir;
    const QDir root(dir.path() + "/app");
    ASSERT_TRUE(prepareApplication(root));
    // A tileset 1,500 characters deep whose tiles spell two payload files in several ways, name a file
    // outside its folder and one through a link: the size is the document's and the three payloads', each once.
    QString deep = dir.path() + "/models";
    while (deep.size() < dir.path().size() + 1500)
        deep += "/a-folder-name-of-some-length";
    const glbwriter::Bytes glb = glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(500, 0));
    const QByteArray payload(reinterpret_cast<const char*>(glb.data()), int(glb.size()));
    ASSERT_TRUE(tarsilon::test::writeFile(deep + "/a.glb", payload));
    ASSERT_TRUE(tarsilon::test::writeFile(deep + "/sub/b.glb", payload));
    ASSERT_TRUE(tarsilon::test::writeFile(deep + "/../outside.glb", payload));
    // A payload read through a link in the folder counts as the file it names.
    const glbwriter::Bytes linkedGlb = glbwriter::writeRatifiedGlb(glbwriter::makeSampleSplats(300, 0));
    ASSERT_TRUE(tarsilon::test::writeFile(dir.path() + "/shared/linked.glb",
                                          QByteArray(reinterpret_cast<const char*>(linkedGlb.data()), int(linkedGlb.size()))));
    ASSERT_TRUE(QFile::link(dir.path() + "/shared/linked.glb", deep + "/link.glb"));
    QByteArray tiles;
    for (const char* uri :
         {"./a.glb", "sub/../a.glb", ".//a.glb", "sub\\\\b.glb", "./sub/./b.glb", "../outside.glb", "link.glb"})
        tiles += QByteArray(tiles.isEmpty() ? "" : ",") + R"({"boundingVolume":{"box":[0,0,0,1,0,0,0,1,0,0,0,1]},)"
                 + R"("geometricError":0,"content":{"uri":")" + uri + "\"}}";
    const QByteArray tileset = R"({"asset":{"version":"1.1"},"geometricError":10,"root":{"boundingVolume":)"
                               R"({"box":[0,0,0,1,0,0,0,1,0,0,0,1]},"geometricError":10,"refine":"ADD","children":[)"
                               + tiles + "]}}";
    const QString model = deep + "/tileset.json";
    ASSERT_TRUE(tarsilon::test::writeFile(model, tileset));
    const qint64 expected = tileset.size() + 2 * payload.size() + qint64(linkedGlb.size());

    const auto entry = runViewer(
        root, model, [](const ResourceIndexRepository::RecentResource& e) { return e.sizeBytes > 0; }, 0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->sizeBytes, expected);
}

} // namespace
