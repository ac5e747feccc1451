// The plug-in library as the host drives it, over the real engine in an offscreen viewer: the outside
// fixture as PLY, KSX and tileset streamed to completion and drawn from one camera, truncated payloads
// among good ones, load and runtime settings, sessions.
#include "OpenFaults.h"
#include "SplatModelFixtures.h"
#include "TestFiles.h"

#include <RadianceLoader/GaussianSplatPlugin.h>
#include <RadianceLoader/RuntimeValues.h>

#include "hexar/CanvasFixture.h"

#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/LoggerConfig.h>
#include <SceneBridge/LodMesh.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdexcept>

extern "C" mervik::SceneBridge::Plugin* CreatePlugin();
extern "C" void DestroyPlugin(mervik::SceneBridge::Plugin* plugin);

namespace {

namespace sb = mervik::SceneBridge;
using radiance::GaussianSplatPlugin;
using Stage = TarsilonDataLoadStage;
using Mask = std::vector<bool>;

constexpr int kStreamTimeoutMs = 90000;

// The library's own object, as the host gets it.
struct LoadedPlugin
{
    LoadedPlugin() : object(CreatePlugin()), plugin(dynamic_cast<GaussianSplatPlugin*>(object)) {}
    ~LoadedPlugin() { DestroyPlugin(object); }
    sb::Plugin* object;
    GaussianSplatPlugin* plugin;
};

TarsilonSettingValue uintSetting(std::uint64_t v)
{
    TarsilonSettingValue s;
    s.kind = TarsilonSettingValueKind::UInt64;
    s.uintValue = v;
    return s;
}

TarsilonSettingValue doubleSetting(double v)
{
    TarsilonSettingValue s;
    s.kind = TarsilonSettingValueKind::Double;
    s.doubleValue = v;
    return s;
}

const char kCount[] = "tarsilon.plugin.gaussianSplat.maxDrawingVertexCount";
const char kThreshold[] = "tarsilon.plugin.gaussianSplat.visibleThreshold";
const char kSh[] = "tarsilon.plugin.gaussianSplat.shRenderDegree";

Mask coverage(const QImage& frame, int* covered)
{
    Mask mask(std::size_t(frame.width() * frame.height()));
    *covered = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            const bool on = c.red() + c.green() + c.blue() > 24;
            mask[std::size_t(y * frame.width() + x)] = on;
            *covered += on ? 1 : 0;
        }
    return mask;
}

double intersectionOverUnion(const Mask& a, const Mask& b)
{
    std::size_t both = 0, either = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either ? double(both) / double(either) : 0.0;
}

class PluginStreaming : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(canvas.ready());
        ASSERT_NE(loaded.plugin, nullptr);
        root = dir.path().toStdString();
    }

    // Polls and draws until the load ends; the stages seen in order (repeats folded), the last frame.
    std::vector<Stage> streamToEnd(std::uint64_t session, QImage& frame, TarsilonDataLoadProgress& last)
    {
        std::vector<Stage> stages{Stage::Initializing};
        const bool ended = tarsilon::test::waitUntil(
            [&] {
                frame = canvas.draw();
                if (!loaded.plugin->queryProgress(session, last))
                    return true;
                EXPECT_TRUE(TarsilonDataContract::isValidProgressSnapshot(last));
                if (stages.back() != last.loadStage)
                    stages.push_back(last.loadStage);
                return last.sessionState != TarsilonDataSessionState::Loading;
            },
            kStreamTimeoutMs);
        EXPECT_TRUE(ended) << "still loading";
        for (int i = 0; i < 3; ++i)
            frame = canvas.draw();
        return stages;
    }

    TarsilonDataLoadResult load(const std::string& path, TarsilonSettingValueMap settings = {})
    {
        return loaded.plugin->load({{path, false}, canvas.scene, std::move(settings)});
    }

    sb::test::Canvas canvas;
    LoadedPlugin loaded;
    QTemporaryDir dir;
    std::string root;
};

TEST_F(PluginStreaming, ThreeFormsOfOneModelStreamToCompletionAndDrawAlike)
{
    const struct
    {
        const char* label;
        std::string path;
        const char* format;
    } models[] = {
        {"ply", splatfixtures::fixturePath("small-sh3.ply"), "PLY"},
        {"ksx", splatmodels::writeKsxOfSpz(root + "/ksx"), "KSX"},
        {"tileset", splatmodels::writeTilesetOfGlb(root + "/tiles"), "3D Tiles"},
    };
    std::vector<Mask> masks;
    for (const auto& model : models) {
        ASSERT_FALSE(model.path.empty()) << model.label;
        const TarsilonDataLoadResult result = load(model.path);
        ASSERT_TRUE(result.success) << model.label << " " << result.feedback.code;
        EXPECT_TRUE(TarsilonDataContract::isValidSuccessfulLoadResult(result)) << model.label;
        EXPECT_EQ(result.dataFormatName, model.format);
        EXPECT_NE(canvas.scene->getNode(result.sceneNodeId), nullptr) << model.label;
        const auto material = loaded.plugin->sessionMaterial(result.sessionId);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->getShBands(), 3) << model.label;

        QImage frame;
        TarsilonDataLoadProgress last;
        const std::vector<Stage> stages = streamToEnd(result.sessionId, frame, last);
        EXPECT_EQ(stages.back(), Stage::Completed) << model.label;
        EXPECT_NE(std::find(stages.begin(), stages.end(), Stage::Streaming), stages.end()) << model.label;
        EXPECT_TRUE(last.bounds.isValid()) << model.label;
        frame.save(tarsilon::test::artifactPath(QString("radiance-plugin-%1.png").arg(model.label)));
        int covered = 0;
        masks.push_back(coverage(frame, &covered));
        EXPECT_GT(covered, 500) << model.label;

        loaded.plugin->unload(result.sessionId);
        EXPECT_EQ(canvas.scene->getNode(result.sceneNodeId), nullptr) << model.label;
        TarsilonDataLoadProgress gone;
        EXPECT_FALSE(loaded.plugin->queryProgress(result.sessionId, gone));
    }
    // One model seen from one camera: no culled tile, no mirrored frame.
    ASSERT_EQ(masks.size(), 3u);
    EXPECT_GE(intersectionOverUnion(masks[0], masks[1]), 0.9) << "ply vs ksx";
    EXPECT_GE(intersectionOverUnion(masks[0], masks[2]), 0.9) << "ply vs tileset";
    EXPECT_GE(intersectionOverUnion(masks[1], masks[2]), 0.9) << "ksx vs tileset";
}

TEST_F(PluginStreaming, TruncatedPayloadsAmongGoodOnesStillComplete)
{
    // Each poll moves the injected clock on by a second, so a stall ends within 16 polls.
    std::uint64_t now = 0;
    loaded.plugin->setClock([&now] { return now += 1000000000ull; });
    const struct
    {
        const char* label;
        std::string path;
    } models[] = {
        {"ksx", splatmodels::writeKsxOfSpz(root + "/ksx", {"a.spz", "sub/b.spz", "c.spz"}, {"sub/b.spz"})},
        {"tileset", splatmodels::writeTilesetOfGlb(root + "/tiles", {"a.glb", "sub/b.glb", "c.glb"}, {"sub/b.glb"})},
    };
    for (const auto& model : models) {
        ASSERT_FALSE(model.path.empty()) << model.label;
        const TarsilonDataLoadResult result = load(model.path);
        ASSERT_TRUE(result.success) << model.label << " " << result.feedback.code;
        QImage frame;
        TarsilonDataLoadProgress last;
        const std::vector<Stage> stages = streamToEnd(result.sessionId, frame, last);
        EXPECT_TRUE(stages.back() == Stage::Completed || stages.back() == Stage::CompletedAfterStall)
            << model.label << " ended in stage " << int(stages.back()) << " " << last.feedback.code;
        // The user is told which part is missing, by its path in the model, and why.
        EXPECT_EQ(last.warning.code, "gaussian-model-parts-unreadable") << model.label;
        EXPECT_NE(last.warning.message.text.find(std::string(model.label) == "ksx" ? "sub/b.spz is cut short (the file ends after 2000 bytes"
                                                                               : "sub/b.glb is cut short (the file ends after 3000 bytes"),
                  std::string::npos)
            << last.warning.message.text;
        EXPECT_EQ(last.warning.message.text.find("a."), std::string::npos) << last.warning.message.text;
        frame.save(tarsilon::test::artifactPath(QString("radiance-plugin-truncated-%1.png").arg(model.label)));
        int covered = 0;
        coverage(frame, &covered);
        EXPECT_GT(covered, 500) << model.label << ": the good payloads draw";
        loaded.plugin->unload(result.sessionId);
    }
}

// KSX models none of whose payloads can be read (cut short, missing, not a regular file) pass the load's
// start, then fail when the streaming ends, naming their files: nothing of them would show. (A tileset
// whose payloads are all cut is refused before, as its profile reads them.)
TEST_F(PluginStreaming, ModelsWithoutAReadablePayloadFailNamingTheirFiles)
{
    std::uint64_t now = 0;
    loaded.plugin->setClock([&now] { return now += 1000000000ull; });
    const std::string missing = splatmodels::writeKsxOfSpz(root + "/missing", {"a.spz", "b.spz"});
    ASSERT_EQ(::unlink((root + "/missing/a.spz").c_str()), 0);
    ASSERT_EQ(::unlink((root + "/missing/b.spz").c_str()), 0);
    const std::string device = splatmodels::writeKsxOfSpz(root + "/device");
    ASSERT_EQ(::unlink((root + "/device/leaf0.spz").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (root + "/device/leaf0.spz").c_str()), 0);
    const struct
    {
        const char* label;
        std::string path;
        std::string shown; // the reason the user reads
    } models[] = {
        {"ksx, one leaf cut", splatmodels::writeKsxOfSpz(root + "/one", {"leaf0.spz"}, {"leaf0.spz"}),
         "no splat payload could be read (leaf0.spz is cut short (the file ends after 2000 bytes; its stream table "
         "gives " +
             std::to_string(splatfixtures::readBytes(splatfixtures::fixturePath("small-sh3.v4.spz")).size()) + "))"},
        {"ksx, all leaves cut", splatmodels::writeKsxOfSpz(root + "/all", {"a.spz", "b.spz"}, {"a.spz", "b.spz"}),
         "(a.spz is cut short (the file ends after 2000 bytes"},
        {"ksx, leaves missing", missing, "no splat payload could be read (a.spz does not exist; and 1 more)"},
        {"ksx, leaf is a device", device, "no splat payload could be read (leaf0.spz is not a regular file)"},
    };
    for (const auto& model : models) {
        ASSERT_FALSE(model.path.empty()) << model.label;
        const TarsilonDataLoadResult result = load(model.path);
        ASSERT_TRUE(result.success) << model.label << " " << result.feedback.code;
        QImage frame;
        TarsilonDataLoadProgress last;
        const std::vector<Stage> stages = streamToEnd(result.sessionId, frame, last);
        EXPECT_EQ(stages.back(), Stage::Failed) << model.label;
        EXPECT_EQ(last.feedback.code, "gaussian-model-data-unreadable") << model.label;
        EXPECT_NE(last.feedback.message.text.find(model.shown), std::string::npos)
            << model.label << ": " << last.feedback.message.text;
        EXPECT_EQ(last.feedback.diagnostic.rfind("no payload was delivered: ", 0), 0u) << last.feedback.diagnostic;
        EXPECT_EQ(std::string(model.label) == "ksx, leaves missing",
                  last.feedback.diagnostic.find("; KSX payload bytes read failed: b.spz does not exist") != std::string::npos)
            << "the log names every part: " << last.feedback.diagnostic;
        loaded.plugin->unload(result.sessionId);
    }
}

// On the real clock, with many failing parts: a catalogue of 100 leaves of which only the first can be
// read completes with a warning, one with none readable fails, and a tileset whose child tileset is
// missing warns naming it; each as soon as the streaming is done, not after retries or a stall.
TEST_F(PluginStreaming, ManyFailingPartsEndTheLoadAtOnce)
{
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i)
        names.push_back("leaf" + std::to_string(i) + ".spz");
    const std::string one = splatmodels::writeKsxOfSpz(root + "/one", names);
    const std::string none = splatmodels::writeKsxOfSpz(root + "/none", names);
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(none.empty());
    for (int i = 0; i < 100; ++i) {
        if (i != 0)
            ASSERT_EQ(::unlink((root + "/one/" + names[std::size_t(i)]).c_str()), 0);
        ASSERT_EQ(::unlink((root + "/none/" + names[std::size_t(i)]).c_str()), 0);
    }
    const std::vector<double> b = splatmodels::plyBounds();
    ASSERT_TRUE(splatmodels::copyFixture("small-sh3.glb", root + "/nested", "a.glb"));
    ASSERT_TRUE(ksxwriter::writeText(
        root + "/nested/tileset.json",
        splatmodels::tilesetJson(splatmodels::tileJson(
            b, {}, {splatmodels::tileJson(b, "a.glb"), splatmodels::tileJson(b, "sub/tileset.json")}))));

    const struct
    {
        const char* label;
        std::string path;
        Stage end;
        const char* shown; // in the warning or the failure the user reads
    } models[] = {
        {"ksx, 1 of 100 leaves", one, Stage::Completed,
         "Some parts of the model could not be read and are not shown: leaf1.spz does not exist"},
        {"ksx, 0 of 100 leaves", none, Stage::Failed, "no splat payload could be read (leaf0.spz does not exist"},
        {"tileset, child tileset missing", root + "/nested/tileset.json", Stage::Completed,
         "Some parts of the model could not be read and are not shown: sub/tileset.json does not exist"},
    };
    for (const auto& model : models) {
        SCOPED_TRACE(model.label);
        const TarsilonDataLoadResult result = load(model.path);
        ASSERT_TRUE(result.success) << result.feedback.code;
        QImage frame;
        TarsilonDataLoadProgress last;
        const std::vector<Stage> stages = streamToEnd(result.sessionId, frame, last);
        EXPECT_EQ(stages.back(), model.end) << "not after a stall: " << int(stages.back());
        const std::string shown = model.end == Stage::Failed ? last.feedback.message.text : last.warning.message.text;
        EXPECT_NE(shown.find(model.shown), std::string::npos) << shown;
        if (model.end == Stage::Completed) {
            int covered = 0;
            coverage(frame, &covered);
            EXPECT_GT(covered, 500) << "the readable part draws";
        }
        loaded.plugin->unload(result.sessionId);
    }
}

// The render log's lines in folder that hold text.
int renderLogLines(const std::string& folder, const char* text)
{
    int count = 0;
    const QDir logs(QString::fromStdString(folder));
    for (const QString& name : logs.entryList(QDir::Files))
        for (const QByteArray& line : tarsilon::test::readFile(logs.filePath(name)).split('\n'))
            count += line.contains(text) ? 1 : 0;
    return count;
}

// A child document that cannot be used, beside payloads that read, is a failed part of the model like a
// payload that fails for good: a nested tileset unreadable, failing with EIO at every open, cut off in
// the middle or a folder, and a KSX catalog so, end the load at once with a warning naming the file and
// why, in both languages. Each is opened no more than its reads' own tries, and the render log tells its
// failure once: it is not asked for again. A tileset whose only content is such a document is refused.
TEST_F(PluginStreaming, AChildDocumentThatFailsForGoodIsAFailedPart)
{
    const std::vector<double> b = splatmodels::plyBounds();
    // A tileset of two payloads and a child tileset with one of its own; a KSX catalog of two leaves and a
    // child catalog with one.
    const auto tileset = [&](const std::string& folder) {
        for (const char* name : {"a.glb", "b.glb", "sub/c.glb"})
            if (!splatmodels::copyFixture("small-sh3.glb", folder, name))
                return std::string();
        const bool written =
            ksxwriter::writeText(folder + "/sub/tileset.json",
                                 splatmodels::tilesetJson(splatmodels::tileJson(b, "c.glb"))) &&
            ksxwriter::writeText(folder + "/tileset.json",
                                 splatmodels::tilesetJson(splatmodels::tileJson(
                                     b, {},
                                     {splatmodels::tileJson(b, "a.glb"), splatmodels::tileJson(b, "b.glb"),
                                      splatmodels::tileJson(b, "sub/tileset.json")})));
        return written ? folder + "/tileset.json" : std::string();
    };
    const auto ksx = [&](const std::string& folder) {
        for (const char* name : {"a.spz", "b.spz", "sub/c.spz"})
            if (!splatmodels::copyFixture("small-sh3.v4.spz", folder, name))
                return std::string();
        const bool written =
            ksxwriter::writeText(
                folder + "/sub/c.json",
                ksxwriter::catalogJson(splatmodels::ksxNode(b, {}, {splatmodels::ksxNode(b, "c.spz")}))) &&
            ksxwriter::writeText(folder + "/catalog.json",
                                 ksxwriter::catalogJson(splatmodels::ksxNode(
                                     b, {},
                                     {splatmodels::ksxNode(b, "a.spz"), splatmodels::ksxNode(b, "b.spz"),
                                      splatmodels::ksxNode(b, "sub/c.json")}))) &&
            ksxwriter::writeText(folder + "/scene.ksx",
                                 ksxwriter::entryJson(splatmodels::ksxNode(b, "catalog.json"), 3));
        return written ? folder + "/scene.ksx" : std::string();
    };
    const std::string cutText = "{\"asset\":{\"version\":\"1.1\"},\"root\":{";
    const struct
    {
        const char* label;
        bool ksx;
        const char* document; // below the model's folder
        int failure;          // every open fails so; 0 cut off, -1 a folder, -2 past the size bound instead
        const char* shown;    // in the warning
        const char* chinese;  // in its translation
    } cases[] = {
        {"tileset, unreadable", false, "sub/tileset.json", EACCES, "sub/tileset.json cannot be read",
         "sub/tileset.json 无法读取"},
        {"tileset, EIO", false, "sub/tileset.json", EIO, "sub/tileset.json cannot be read", "sub/tileset.json 无法读取"},
        {"tileset, cut off", false, "sub/tileset.json", 0, "sub/tileset.json does not parse",
         "sub/tileset.json 无法解析"},
        {"tileset, a folder", false, "sub/tileset.json", -1, "sub/tileset.json is not a regular file",
         "sub/tileset.json 不是普通文件"},
        {"ksx, EIO", true, "sub/c.json", EIO, "sub/c.json cannot be read", "sub/c.json 无法读取"},
        {"tileset, 70 MiB", false, "sub/tileset.json", -2, "sub/tileset.json is larger than 64 MiB",
         "sub/tileset.json 大于 64 MiB"},
        {"ksx, cut off", true, "sub/c.json", 0, "sub/c.json: unterminated object at byte 35 of 35",
         "sub/c.json: unterminated object at byte 35 of 35"},
        {"ksx, 70 MiB", true, "sub/c.json", -2, "sub/c.json is larger than 64 MiB", "sub/c.json 大于 64 MiB"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = root + "/case" + std::to_string(index++);
        const std::string path = c.ksx ? ksx(folder) : tileset(folder);
        ASSERT_FALSE(path.empty());
        const std::string document = folder + "/" + c.document;
        if (c.failure == 0)
            ASSERT_TRUE(ksxwriter::writeText(document, cutText));
        if (c.failure == -1)
            ASSERT_TRUE(::unlink(document.c_str()) == 0 && ::mkdir(document.c_str(), 0755) == 0);
        if (c.failure == -2)
            ASSERT_EQ(::truncate(document.c_str(), 70 << 20), 0); // sparse: no disk space
        const std::string logs = folder + "/logs";
        sb::LoggerConfig::configure({true, logs, sb::LogLevel::Warn, false});
        tarsilon::test::failOpens("/" + std::string(c.document), c.failure > 0 ? c.failure : 0,
                                  c.failure > 0 ? std::numeric_limits<int>::max() : 0);

        const TarsilonDataLoadResult result = load(path);
        ASSERT_TRUE(result.success) << result.feedback.code;
        QImage frame;
        TarsilonDataLoadProgress last;
        const std::vector<Stage> stages = streamToEnd(result.sessionId, frame, last);
        EXPECT_EQ(stages.back(), Stage::Completed) << "not after a stall: " << int(stages.back());
        EXPECT_EQ(last.warning.code, "gaussian-model-parts-unreadable");
        const std::string warned = "Some parts of the model could not be read and are not shown: " + std::string(c.shown);
        EXPECT_NE(last.warning.message.text.find(warned), std::string::npos) << last.warning.message.text;
        EXPECT_NE(last.warning.message.translations["zh_CN"].find(c.chinese), std::string::npos)
            << last.warning.message.translations["zh_CN"];
        int covered = 0;
        coverage(frame, &covered);
        EXPECT_GT(covered, 500) << "the readable parts draw";
        // Its failure told once, and nothing more asked once the load has ended.
        EXPECT_TRUE(tarsilon::test::waitUntil([&] { return renderLogLines(logs, "expand result failed") >= 1; }));
        for (int i = 0; i < 10; ++i)
            canvas.draw();
        std::printf("child document: %s, opened %d times\n", c.label, tarsilon::test::watchedOpens());
        EXPECT_LE(tarsilon::test::watchedOpens(), int(radiance::kReadAttempts));
        EXPECT_EQ(renderLogLines(logs, "expand result failed"), 1);
        loaded.plugin->unload(result.sessionId);
        tarsilon::test::failOpens({}, 0, 0);
    }
    sb::LoggerConfig::configure(sb::SceneBridgeLoggerConfig{});

    // With no payload beside it, the model is refused.
    const std::string alone = root + "/alone";
    ASSERT_TRUE(splatmodels::copyFixture("small-sh3.glb", alone, "sub/c.glb"));
    ASSERT_TRUE(ksxwriter::writeText(alone + "/sub/tileset.json", cutText));
    ASSERT_TRUE(ksxwriter::writeText(
        alone + "/tileset.json",
        splatmodels::tilesetJson(splatmodels::tileJson(b, {}, {splatmodels::tileJson(b, "sub/tileset.json")}))));
    const TarsilonDataProbeResult probe = loaded.plugin->probe({alone + "/tileset.json", false});
    EXPECT_FALSE(probe.supported);
    EXPECT_EQ(probe.feedback.code, "failed-to-parse-gaussian-tileset-json") << probe.feedback.diagnostic;
    EXPECT_FALSE(load(alone + "/tileset.json").success);
}

#if defined(__has_feature)
#if __has_feature(undefined_behavior_sanitizer)
#define RADIANCE_TEST_TYPES_CHECKED 1
#endif
#endif

// While it lives, every further open of a payload file fails with "too many open files", a failure that
// may pass on a retry: it holds the process at the descriptors it has open now, and the old limit comes
// back with the object. Under UndefinedBehaviorSanitizer the open stand-ins fail the payloads' opens
// instead: its type check probes memory through a pipe, which a process out of descriptors cannot make,
// and it takes the first object of each type checked meanwhile for one of no type at all.
class PayloadOpensFail
{
public:
    PayloadOpensFail()
    {
#ifdef RADIANCE_TEST_TYPES_CHECKED
        tarsilon::test::failOpens(".spz", EMFILE, std::numeric_limits<int>::max());
        m_ok = true;
#else
        m_ok = ::getrlimit(RLIMIT_NOFILE, &m_old) == 0;
        const int lowestFree = ::dup(0); // every descriptor below it is in use
        if (lowestFree < 0)
            m_ok = false;
        else
            ::close(lowestFree);
        rlimit held = m_old;
        held.rlim_cur = rlim_t(lowestFree);
        m_ok = m_ok && ::setrlimit(RLIMIT_NOFILE, &held) == 0;
#endif
    }
    ~PayloadOpensFail()
    {
#ifdef RADIANCE_TEST_TYPES_CHECKED
        tarsilon::test::failOpens({}, 0, 0);
#else
        if (m_ok)
            ::setrlimit(RLIMIT_NOFILE, &m_old);
#endif
    }
    bool ok() const { return m_ok; }

private:
#ifndef RADIANCE_TEST_TYPES_CHECKED
    rlimit m_old{};
#endif
    bool m_ok = false;
};

// On the real clock: a catalogue of 100 leaves none of which can be opened while the descriptors are
// used up ends within seconds of the leaves' last attempts, naming them, not after minutes of expiries.
TEST_F(PluginStreaming, ManyRetryableFailuresEndTheLoadWithinSeconds)
{
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i)
        names.push_back("leaf" + std::to_string(i) + ".spz");
    const std::string path = splatmodels::writeKsxOfSpz(root + "/busy", names);
    ASSERT_FALSE(path.empty());
    const TarsilonDataLoadResult result = load(path);
    ASSERT_TRUE(result.success) << result.feedback.code;

    QImage frame;
    TarsilonDataLoadProgress last;
    std::vector<Stage> stages;
    const auto start = std::chrono::steady_clock::now();
    {
        PayloadOpensFail failing;
        ASSERT_TRUE(failing.ok());
        stages = streamToEnd(result.sessionId, frame, last);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LE(seconds.count(), 30) << "the load ended only after the engine's expiries";
    EXPECT_EQ(stages.back(), Stage::Failed);
    EXPECT_NE(last.feedback.message.text.find("no splat payload could be read (leaf"), std::string::npos)
        << last.feedback.message.text;
    EXPECT_NE(last.feedback.message.text.find(".spz cannot be read"), std::string::npos) << last.feedback.message.text;
    loaded.plugin->unload(result.sessionId);
}

TEST_F(PluginStreaming, LoadSettingsRuntimeSettingsAndSessions)
{
    const std::string sh3 = splatfixtures::fixturePath("small-sh3.ply");
    const std::string sh0 = splatfixtures::fixturePath("small-sh0.ply");

    // Load settings: none gives the defaults; a zero count or an integer threshold is refused.
    const TarsilonDataLoadResult first = load(sh3);
    ASSERT_TRUE(first.success);
    EXPECT_EQ(first.sessionId, 1u);
    const auto mesh = loaded.plugin->sessionLodMesh(first.sessionId);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getMaxDrawingVertexCount(), 20000000u);
    EXPECT_EQ(mesh->getVisibleThreshold(), 100.0f);
    TarsilonSettingValue integerThreshold;
    integerThreshold.kind = TarsilonSettingValueKind::Int64;
    integerThreshold.intValue = 100;
    const struct
    {
        const char* label;
        std::string path;
        TarsilonSettingValueMap settings;
        const char* code;
        const char* diagnostic;
    } refused[] = {
        {"zero count", sh3, {{kCount, uintSetting(0)}}, "invalid-gaussian-lod-settings", "invalid gaussian LOD settings"},
        {"integer threshold", sh3, {{kThreshold, integerThreshold}}, "invalid-gaussian-lod-settings",
         "invalid gaussian LOD settings"},
        {"SH above the data", sh3, {{kSh, uintSetting(4)}}, "invalid-gaussian-sh-render-degree",
         "gaussian SH render degree exceeds payload"},
        {"SH as a double", sh3, {{kSh, doubleSetting(1)}}, "invalid-gaussian-sh-render-degree",
         "invalid gaussian SH render degree"},
        {"SH above degree 0 data", sh0, {{kSh, uintSetting(1)}}, "invalid-gaussian-sh-render-degree",
         "gaussian SH render degree exceeds payload"},
    };
    const std::size_t nodesBefore = canvas.scene->getNode(first.sceneNodeId) ? 1 : 0;
    for (const auto& c : refused) {
        const TarsilonDataLoadResult r = load(c.path, c.settings);
        EXPECT_FALSE(r.success) << c.label;
        EXPECT_EQ(r.feedback.code, c.code) << c.label;
        EXPECT_EQ(r.feedback.diagnostic, c.diagnostic) << c.label;
    }
    EXPECT_EQ(nodesBefore, 1u);

    // Session ids count on and are not reused while their session lives.
    const TarsilonDataLoadResult second = load(sh3, {{kCount, uintSetting(5000000)}, {kThreshold, doubleSetting(7.5)}, {kSh, uintSetting(1)}});
    ASSERT_TRUE(second.success);
    EXPECT_EQ(second.sessionId, 2u);
    EXPECT_EQ(loaded.plugin->sessionLodMesh(2)->getMaxDrawingVertexCount(), 5000000u);
    EXPECT_EQ(loaded.plugin->sessionMaterial(2)->getShBands(), 1);
    loaded.plugin->unload(1);
    const TarsilonDataLoadResult third = load(sh0);
    ASSERT_TRUE(third.success);
    EXPECT_EQ(third.sessionId, 3u);
    EXPECT_TRUE(third.profile.infoEntries.size() >= 2);

    // Runtime settings: both LOD settings are required; the SH key is checked against the data.
    const TarsilonSettingValueMap lod = {{kCount, uintSetting(3000000)}, {kThreshold, doubleSetting(250)}};
    auto withSh = [&lod](TarsilonSettingValue sh) {
        TarsilonSettingValueMap m = lod;
        m[kSh] = sh;
        return m;
    };
    const struct
    {
        const char* label;
        std::uint64_t session;
        TarsilonSettingValueMap settings;
        const char* code;
    } runtime[] = {
        {"only SH", 2, {{kSh, uintSetting(1)}}, "invalid-gaussian-lod-settings"},
        {"unknown session", 99, lod, "invalid-load-session"},
        {"SH above the data", 2, withSh(uintSetting(4)), "invalid-gaussian-sh-render-degree"},
        {"SH above degree 0 data", 3, withSh(uintSetting(1)), "invalid-gaussian-sh-render-degree"},
        {"applied", 2, withSh(uintSetting(2)), ""},
    };
    for (const auto& c : runtime) {
        const TarsilonRuntimeSettingsResult r = loaded.plugin->applyRuntimeSettings(c.session, c.settings);
        EXPECT_EQ(r.applied, c.code[0] == '\0') << c.label;
        EXPECT_EQ(r.feedback.code, c.code) << c.label;
    }
    EXPECT_EQ(loaded.plugin->sessionLodMesh(2)->getMaxDrawingVertexCount(), 3000000u);
    EXPECT_EQ(loaded.plugin->sessionLodMesh(2)->getVisibleThreshold(), 250.0f);
    EXPECT_EQ(loaded.plugin->sessionMaterial(2)->getShBands(), 2);

    // unloader ends every session without touching the scene; loads are refused from then on.
    loaded.plugin->unloader();
    EXPECT_EQ(loaded.plugin->sessionLodMesh(2), nullptr);
    EXPECT_EQ(load(sh3).feedback.code, "gaussian-plugin-stopping");
}

// A mesh and a material whose setters can be made to throw.
struct FlakyMesh
{
    float threshold = 1;
    unsigned int count = 2;
    bool throwOnCount = false;
    float getVisibleThreshold() const { return threshold; }
    unsigned int getMaxDrawingVertexCount() const { return count; }
    void setVisibleThreshold(float t) { threshold = t; }
    void setMaxDrawingVertexCount(unsigned int c)
    {
        if (throwOnCount)
            throw std::runtime_error("engine refused");
        count = c;
    }
};
struct FlakyMaterial
{
    std::uint8_t bands = 3;
    bool throwAlways = false;
    std::uint8_t getShBands() const { return bands; }
    void setShBands(std::uint8_t b)
    {
        if (throwAlways)
            throw 42;
        bands = b;
    }
};

TEST(RuntimeValues, AThrowingSetterRestoresThePreviousValues)
{
    std::string error;
    FlakyMesh mesh;
    mesh.throwOnCount = true;
    EXPECT_EQ(radiance::applyRuntimeValues(mesh, (FlakyMaterial*)nullptr, 9.0f, 10, std::nullopt, error),
              radiance::RuntimeApplyOutcome::Failed);
    EXPECT_EQ(error, "engine refused");
    EXPECT_EQ(mesh.threshold, 1.0f) << "the threshold set before the failure is put back";

    FlakyMesh fine;
    FlakyMaterial material;
    material.throwAlways = true;
    EXPECT_EQ(radiance::applyRuntimeValues(fine, &material, 9.0f, 10, std::uint8_t(1), error),
              radiance::RuntimeApplyOutcome::FailedUnknown);
    EXPECT_EQ(fine.threshold, 1.0f);
    EXPECT_EQ(fine.count, 2u);
    EXPECT_EQ(material.bands, 3);

    material.throwAlways = false;
    EXPECT_EQ(radiance::applyRuntimeValues(fine, &material, 9.0f, 10, std::uint8_t(1), error),
              radiance::RuntimeApplyOutcome::Applied);
    EXPECT_EQ(fine.count, 10u);
    EXPECT_EQ(material.bands, 1);
}

} // namespace
