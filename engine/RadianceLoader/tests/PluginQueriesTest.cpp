// The plug-in object and its LOD plug-in on the questions asked before a load: support checks over
// fixture trees, probe codes, profiles and their SH rules, documents parsed once per version, data-size
// paths, the scene-bridge load path's options, splat-count estimates, and shutdown.
#include "OpenFaults.h"
#include "PlyTestFiles.h"
#include "SplatModelFixtures.h"

#include <RadianceLoader/GaussianSplatLodDataSource.h>
#include <RadianceLoader/GaussianSplatPlugin.h>
#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/TilesetDocument.h>

#include "hexar/CanvasFixture.h"

#include <SceneBridge/SceneNode.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

namespace sb = mervik::SceneBridge;
using radiance::GaussianSplatPlugin;
using radiance::RadianceLoader;

class Folder : public ::testing::Test
{
protected:
    std::string path(const std::string& relative) const { return dir.path().toStdString() + "/" + relative; }
    void write(const std::string& relative, const std::string& text) { ASSERT_TRUE(ksxwriter::writeText(path(relative), text)); }
    void glb(const std::string& relative) { ASSERT_TRUE(splatmodels::copyFixture("small-sh3.glb", dir.path().toStdString(), relative)); }

    QTemporaryDir dir;
    GaussianSplatPlugin plugin;
};

std::string tile(const std::string& uri = {}, const std::vector<std::string>& children = {})
{
    return splatmodels::tileJson({-1, -1, -1, 1, 1, 1}, uri, children);
}

TEST_F(Folder, SupportChecksDecideByKindAndContent)
{
    ASSERT_TRUE(splatmodels::copyFixture("small-sh3.ply", dir.path().toStdString(), "UPPER.PLY"));
    glb("a.glb");
    ASSERT_TRUE(ksxwriter::writeBytes(path("empty.glb"), {}));
    write("plain.json", splatmodels::tilesetJson(tile("a.glb")));
    write("noextension", splatmodels::tilesetJson(tile("a.glb")));
    write("named.b3dm", splatmodels::tilesetJson(tile("a.glb")));
    write("onlyb3dm.json", splatmodels::tilesetJson(tile("x.b3dm")));
    write("emptyfirst.json", splatmodels::tilesetJson(tile({}, {tile("empty.glb"), tile("a.glb")})));
    write("nothing.json", splatmodels::tilesetJson(tile()));
    write("broken.json", "{\"asset\":");
    // Two documents naming each other: each is read once and the walk ends.
    write("ping.json", splatmodels::tilesetJson(tile("pong.json")));
    write("pong.json", splatmodels::tilesetJson(tile("ping.json")));
    write("notiles.json", "{\"asset\":{\"version\":\"1.1\"},\"root\":{\"content\":{\"uri\":\"a.glb\"}}}");
    const std::vector<std::string> nonGaussian = {"property float x", "property float y", "property float z"};
    const float xyz[3] = {0, 0, 0};
    plytest::writeBytes(path("points.ply"), plytest::plyHeader(1, nonGaussian), xyz, sizeof xyz);
    write("scene.ksx", ksxwriter::entryJson(splatmodels::ksxNode({0, 0, 0, 1, 1, 1}), 3));
    write("gone.json", splatmodels::tilesetJson(tile({}, {tile("x.b3dm"), tile("sub/../gone.glb")})));
    write("sub/outside.json", splatmodels::tilesetJson(tile("../../a.glb")));
    // Refusals whose cause the user is told: a catalog or a child tileset that is not there, a payload
    // cut short (its first 3000 bytes).
    write("lost/scene.ksx", ksxwriter::entryJson(splatmodels::ksxNode({0, 0, 0, 1, 1, 1}, "catalog.json"), 3));
    write("outer.ksx", ksxwriter::entryJson(splatmodels::ksxNode({0, 0, 0, 1, 1, 1}, "../catalog.json"), 3));
    write("only-child.json", splatmodels::tilesetJson(tile("sub/none.json")));
    ASSERT_FALSE(splatmodels::writeTilesetOfGlb(path("cut"), {"model.glb"}, {"model.glb"}).empty());
    const std::string glbSize =
        std::to_string(std::filesystem::file_size(splatfixtures::fixturePath("small-sh3.glb")));
    const std::string cutDetail = "the file ends after 3000 bytes; its GLB header gives " + glbSize;

    struct Case
    {
        const char* file;
        bool supported;
        std::string message;
        const char* code;
        std::string user = "";    // the reason in words for the user
        std::string chinese = ""; // its "zh_CN" form
    } cases[] = {
        {"UPPER.PLY", true, "", ""},
        {"plain.json", true, "", ""},
        {"noextension", true, "", ""},
        {"named.b3dm", true, "", ""},
        {"onlyb3dm.json", false, "unsupported b3dm payload in gaussian tileset",
         "unsupported-b3dm-payload-in-gaussian-tileset"},
        {"emptyfirst.json", true, "", ""},
        {"nothing.json", false, "tileset does not contain a supported gaussian payload",
         "tileset-no-supported-gaussian-payload"},
        {"broken.json", false, "failed to parse gaussian tileset json: broken.json: unexpected end of json at byte 9 of 9",
         "failed-to-parse-gaussian-tileset-json"},
        {"notiles.json", false, "failed to parse gaussian tileset json: notiles.json has no valid tree of tiles under \"root\"",
         "failed-to-parse-gaussian-tileset-json"},
        {"ping.json", false, "tileset does not contain a supported gaussian payload",
         "tileset-no-supported-gaussian-payload"},
        {"points.ply", false, "unsupported non-gaussian ply", "unsupported-non-gaussian-ply"},
        {"scene.ksx", false, "ksx entry root is missing catalog proxy", "gaussian-source-invalid"},
        {"missing.ksx", false, "failed to initialize ksx provider", "gaussian-source-invalid"},
        {"gone.json", false, "failed to read gaussian payload: gone.glb does not exist", "gaussian-source-invalid",
         "gone.glb does not exist", "gone.glb 不存在"},
        {"sub/outside.json", false,
         "failed to read gaussian payload: a.glb is not a relative reference inside the model's folder",
         "gaussian-source-invalid", "a.glb is not a relative reference inside the model's folder",
         "a.glb 不是模型文件夹内的相对引用"},
        {"lost/scene.ksx", false, "failed to read ksx catalog: catalog.json does not exist", "gaussian-source-invalid",
         "catalog.json does not exist", "catalog.json 不存在"},
        {"outer.ksx", false, "failed to read ksx catalog: catalog.json is not a relative reference inside the model's folder",
         "gaussian-source-invalid", "catalog.json is not a relative reference inside the model's folder",
         "catalog.json 不是模型文件夹内的相对引用"},
        {"only-child.json", false, "failed to read nested gaussian tileset: sub/none.json does not exist",
         "gaussian-source-invalid", "sub/none.json does not exist", "sub/none.json 不存在"},
        {"cut/tileset.json", false, "unsupported gaussian payload format: model.glb is cut short (" + cutDetail + ")",
         "gaussian-source-invalid", "model.glb is cut short (" + cutDetail + ")",
         "model.glb 不完整（文件在 3000 字节处结束；其 GLB 文件头给出的长度为 " + glbSize + " 字节）"},
    };
    for (const Case& c : cases) {
        std::string message = "stale";
        EXPECT_EQ(plugin.lodPlugin().queryModelSupport(path(c.file), message), c.supported) << c.file;
        EXPECT_EQ(message, c.message) << c.file;
        const TarsilonDataProbeResult probe = plugin.probe({path(c.file), false});
        EXPECT_EQ(probe.supported, c.supported) << c.file;
        EXPECT_EQ(probe.confidence, c.supported ? 100u : 0u) << c.file;
        EXPECT_EQ(probe.feedback.code, c.code) << c.file;
        EXPECT_EQ(probe.feedback.diagnostic, c.message) << c.file;
        EXPECT_EQ(probe.feedback.message.text, c.user) << c.file;
        const auto chinese = probe.feedback.message.translations.find("zh_CN");
        EXPECT_EQ(chinese == probe.feedback.message.translations.end() ? std::string() : chinese->second, c.chinese)
            << c.file;
    }
    // A folder or an empty path is refused from the record alone.
    for (const TarsilonDataSource& source : {TarsilonDataSource{"/no/such/folder", true}, TarsilonDataSource{}}) {
        const TarsilonDataProbeResult probe = plugin.probe(source);
        EXPECT_FALSE(probe.supported);
        EXPECT_EQ(probe.feedback.code, "invalid-gaussian-source");
        EXPECT_EQ(probe.feedback.diagnostic, "invalid gaussian source");
    }
}

// A payload whose open fails for a reason that may pass (a full descriptor table, memory) is opened
// again, waiting as the load does, before the model is refused; other failures refuse it at once.
TEST_F(Folder, APayloadThatFailsForAPassingReasonIsTriedAgainBeforeTheModelIsRefused)
{
    const struct
    {
        const char* label;
        int error;
        int times;
        bool supported;
        int opensFailed;
    } cases[] = {
        {"EMFILE once", EMFILE, 1, true, 1},
        {"ENOMEM on all but the last try", ENOMEM, int(radiance::kReadAttempts) - 1, true,
         int(radiance::kReadAttempts) - 1},
        {"EMFILE on every try", EMFILE, 1000, false, int(radiance::kReadAttempts)},
        {"EACCES once", EACCES, 1, false, 1},
    };
    const std::vector<std::string> names = {"c0.glb", "c1.glb", "c2.glb"};
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A folder of its own: no answer or probe kept from another case.
        const std::string model = splatmodels::writeTilesetOfGlb(path("emfile" + std::to_string(folder++)), names);
        ASSERT_FALSE(model.empty());
        tarsilon::test::failOpens("/c0.glb", c.error, c.times);
        const TarsilonDataProbeResult probe = plugin.probe({model, false});
        const int failed = tarsilon::test::failedOpens();
        tarsilon::test::failOpens({}, 0, 0);
        EXPECT_EQ(failed, c.opensFailed);
        EXPECT_EQ(probe.supported, c.supported) << probe.feedback.diagnostic;
        if (!c.supported) {
            EXPECT_EQ(probe.feedback.message.text, "c0.glb cannot be read");
            EXPECT_EQ(probe.feedback.message.translations.at("zh_CN"), "c0.glb 无法读取");
        }
    }

    // The plug-in's shutdown cancels the walks under way: one waiting to try again gives up.
    const std::string model = splatmodels::writeTilesetOfGlb(path("emfile-cancelled"), names);
    ASSERT_FALSE(model.empty());
    tarsilon::test::failOpens("/c0.glb", EMFILE, 1000);
    std::string message;
    std::thread walk([&] { plugin.lodPlugin().queryModelSupport(model, message); });
    while (tarsilon::test::failedOpens() == 0)
        std::this_thread::yield();
    radiance::cancelJsonParses();
    walk.join();
    const int failed = tarsilon::test::failedOpens();
    tarsilon::test::failOpens({}, 0, 0);
    EXPECT_LE(failed, 2) << "at most the try already waited for";
    EXPECT_EQ(message, "failed to read gaussian payload: c0.glb cannot be read");
}

// The model's own documents (the tileset, a nested tileset, the KSX entry and its catalog) are tried
// again as its payloads are: one passing failure leaves the model listed; failing on every try, the
// user is told which document could not be read, in both languages.
TEST_F(Folder, ADocumentThatFailsForAPassingReasonIsTriedAgainBeforeTheModelIsRefused)
{
    const struct
    {
        const char* document; // the failing opens' suffix, and the refusal's file
        bool ksx;
    } documents[] = {
        {"tileset.json", false},
        {"sub/tileset.json", false},
        {"scene.ksx", true},
        {"catalog.json", true},
    };
    const struct
    {
        int error;
        int times;
    } faults[] = {{EMFILE, 1}, {ENOMEM, 1}, {ENOMEM, 1000}};
    int folder = 0;
    for (const auto& d : documents) {
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(d.document) + " failing " + std::to_string(f.times) + " times with " +
                         std::strerror(f.error));
            // A folder of its own: no answer or document kept from another case.
            const std::string model = path("documents" + std::to_string(folder++));
            std::string entry;
            if (d.ksx) {
                entry = splatmodels::writeKsxOfSpz(model);
            } else {
                // The root names the nested tileset, which holds the payload.
                entry = splatmodels::writeTilesetOfGlb(model + "/sub");
                const std::string root = tile({}, {tile("sub/tileset.json")});
                ASSERT_TRUE(ksxwriter::writeText(model + "/tileset.json", splatmodels::tilesetJson(root)));
                entry = model + "/tileset.json";
            }
            ASSERT_FALSE(entry.empty());
            tarsilon::test::failOpens("/" + std::string(d.document), f.error, f.times);
            const TarsilonDataProbeResult probe = plugin.probe({entry, false});
            const int failed = tarsilon::test::failedOpens();
            tarsilon::test::failOpens({}, 0, 0);
            const bool passes = f.times < int(radiance::kReadAttempts);
            EXPECT_EQ(failed, passes ? f.times : int(radiance::kReadAttempts));
            EXPECT_EQ(probe.supported, passes) << probe.feedback.diagnostic;
            if (!passes) {
                EXPECT_EQ(probe.feedback.message.text, std::string(d.document) + " cannot be read");
                const auto chinese = probe.feedback.message.translations.find("zh_CN");
                EXPECT_EQ(chinese == probe.feedback.message.translations.end() ? std::string() : chinese->second,
                          std::string(d.document) + " 无法读取");
            }
        }
    }
}

// A refusal that names a document or payload of the model names it by its path below the model's folder,
// whichever document names it, in both languages: a nested tileset cut off or past the size bound, a
// payload that cannot be read or is cut short, a KSX catalog so.
TEST_F(Folder, RefusalsNameTheFileByItsPathInTheModel)
{
    const std::string cutJson = "{\"asset\":{\"version\":\"1.1\"},\"root\":{";
    const std::vector<double> b{-1, -1, -1, 1, 1, 1};
    const struct
    {
        const char* label;
        bool ksx;
        const char* file;     // below the model's folder: the one made to fail
        const char* damage;   // "cut", "large" (70 MiB), "unreadable", "short" (a payload's first 3000 bytes)
        const char* english;  // the refusal's text starts so
        const char* chinese;
    } cases[] = {
        {"nested tileset cut off", false, "sub/tileset.json", "cut", "sub/tileset.json does not parse",
         "sub/tileset.json 无法解析"},
        {"nested tileset of 70 MiB", false, "sub/tileset.json", "large", "sub/tileset.json is larger than 64 MiB",
         "sub/tileset.json 大于 64 MiB"},
        {"payload unreadable", false, "sub/c3.glb", "unreadable", "sub/c3.glb cannot be read", "sub/c3.glb 无法读取"},
        {"payload cut short", false, "sub/c3.glb", "short", "sub/c3.glb is cut short (the file ends after 3000 bytes",
         "sub/c3.glb 不完整（文件在 3000 字节处结束"},
        {"catalog cut off", true, "sub/catalog.json", "cut", "sub/catalog.json does not parse", "sub/catalog.json 无法解析"},
        {"catalog of 70 MiB", true, "sub/catalog.json", "large", "sub/catalog.json is larger than 64 MiB",
         "sub/catalog.json 大于 64 MiB"},
        {"catalog unreadable", true, "sub/catalog.json", "unreadable", "sub/catalog.json cannot be read",
         "sub/catalog.json 无法读取"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = "named" + std::to_string(index++) + "/";
        std::string model;
        if (c.ksx) {
            ASSERT_TRUE(splatmodels::copyFixture("small-sh3.v4.spz", path(folder), "sub/leaf.spz"));
            write(folder + "sub/catalog.json", ksxwriter::catalogJson(splatmodels::ksxNode(b, {}, {splatmodels::ksxNode(b, "leaf.spz")})));
            model = folder + "scene.ksx";
            write(model, ksxwriter::entryJson(splatmodels::ksxNode(b, "sub/catalog.json"), 3));
        } else {
            // The root names a nested tileset, which names the payload beside it.
            ASSERT_TRUE(splatmodels::copyFixture("small-sh3.glb", path(folder), "sub/c3.glb",
                                                 std::string(c.damage) == "short" ? 3000 : 0));
            write(folder + "sub/tileset.json", splatmodels::tilesetJson(tile("c3.glb")));
            model = folder + "tileset.json";
            write(model, splatmodels::tilesetJson(tile({}, {tile("sub/tileset.json")})));
        }
        const std::string damaged = path(folder + c.file);
        if (std::string(c.damage) == "cut")
            write(folder + c.file, cutJson);
        if (std::string(c.damage) == "large")
            ASSERT_EQ(::truncate(damaged.c_str(), 70 << 20), 0); // sparse: no disk space
        if (std::string(c.damage) == "unreadable")
            tarsilon::test::failOpens("/" + std::string(c.file), EACCES, 1000);
        const TarsilonDataProbeResult probe = plugin.probe({path(model), false});
        tarsilon::test::failOpens({}, 0, 0);
        EXPECT_FALSE(probe.supported);
        EXPECT_EQ(probe.feedback.message.text.rfind(c.english, 0), 0u) << probe.feedback.message.text;
        const auto chinese = probe.feedback.message.translations.find("zh_CN");
        const std::string shownChinese = chinese == probe.feedback.message.translations.end() ? std::string() : chinese->second;
        EXPECT_EQ(shownChinese.rfind(c.chinese, 0), 0u) << shownChinese;
    }
}

TEST_F(Folder, ProfilesFollowTheSplatCountAndTheShCut)
{
    // Degree 3 above 11,930,464 splats renders without SH: one option, downgraded, a notice.
    const std::string sparse = plytest::writeSparsePly("sh3-big.ply", 11930465, 45);
    ASSERT_FALSE(sparse.empty());
    const TarsilonDataProfile big = plugin.queryProfile({sparse, false});
    ASSERT_TRUE(big.feedback.isEmpty()) << big.feedback.code;
    EXPECT_TRUE(TarsilonDataContract::isValidProfile(big));
    ASSERT_EQ(big.settingDescriptors.size(), 3u);
    const TarsilonPluginSettingDescriptor& sh = big.settingDescriptors[2];
    EXPECT_EQ(sh.key, "tarsilon.plugin.gaussianSplat.shRenderDegree");
    ASSERT_EQ(sh.options.size(), 1u);
    EXPECT_EQ(sh.options[0].value.uintValue, 0u);
    EXPECT_EQ(sh.defaultValue.uintValue, 0u);
    EXPECT_EQ(sh.maximum.uintValue, 0u);
    ASSERT_EQ(big.infoEntries.size(), 3u);
    EXPECT_EQ(big.infoEntries[0].value.text, "3");
    EXPECT_EQ(big.infoEntries[1].value.text, "Yes");
    EXPECT_EQ(big.infoEntries[1].value.translations.at("zh_CN"), "是");
    EXPECT_EQ(big.infoEntries[2].value.text, "11930465");
    ASSERT_EQ(big.notices.size(), 1u);
    EXPECT_EQ(big.notices[0].key, "tarsilon.plugin.gaussianSplat.notice.shDowngraded");

    // The draft budget: exactly 20,000,000 splats propose driver mode 1, one more mode 2.
    for (const auto& [count, mode] : {std::pair<std::uint64_t, int>{20000000, 1}, {20000001, 2}}) {
        const std::string file = plytest::writeSparsePly("sh0-" + std::to_string(count) + ".ply", count, 0);
        const TarsilonDataProfile p = plugin.queryProfile({file, false});
        ASSERT_TRUE(p.feedback.isEmpty()) << count;
        EXPECT_EQ(p.preferredDriverMode, mode) << count;
        EXPECT_EQ(p.settingDescriptors.size(), 3u) << "degree 0 still has SH data, with the one option 0";
    }

    // Defaults and ranges of the two LOD settings; a failed query reports its code.
    const TarsilonDataProfile small = plugin.queryProfile({splatfixtures::fixturePath("small-sh3.ply"), false});
    EXPECT_EQ(small.settingDescriptors[0].defaultValue.uintValue, 20000000u);
    EXPECT_EQ(small.settingDescriptors[0].maximum.uintValue, 100000000u);
    EXPECT_EQ(small.settingDescriptors[1].defaultValue.doubleValue, 100.0);
    EXPECT_EQ(small.settingDescriptors[1].maximum.doubleValue, 5000.0);
    EXPECT_EQ(small.settingDescriptors[2].options.size(), 4u);
    EXPECT_TRUE(small.notices.empty());
    EXPECT_EQ(plugin.queryProfile({path("missing.ply"), false}).feedback.code, "failed-to-query-gaussian-profile");
}

TEST_F(Folder, SplatCountEstimatesClampAndFallBack)
{
    const std::string empty = plytest::writeSparsePly("zero.ply", 0, 0);
    write("huge.ksx", ksxwriter::entryJson(splatmodels::ksxNode({0, 0, 0, 1, 1, 1}, "catalog.json"), 3,
                                           ",\"summary\":{\"finestSplatCount\":5000000000}"));
    write("catalog.json", ksxwriter::catalogJson(splatmodels::ksxNode({0, 0, 0, 1, 1, 1})));
    EXPECT_EQ(RadianceLoader::estimateModelSplatCount(empty), 20000000u);
    EXPECT_EQ(RadianceLoader::estimateModelSplatCount(path("unreadable.ply")), 20000000u);
    EXPECT_EQ(RadianceLoader::estimateModelSplatCount(path("huge.ksx")), 4294967295u);
    EXPECT_EQ(RadianceLoader::estimateModelSplatCount(splatfixtures::fixturePath("small-sh3.ply")), 1000u);

    // The KSX profile keeps the full count and is over the budget; the catalog has no payload, so its
    // mesh description fails here (the count is read before that).
    sb::LodModelProfile profile;
    plugin.lodPlugin().queryModelProfile(path("huge.ksx"), profile);
    const std::string ksx = splatmodels::writeKsxOfSpz(dir.path().toStdString() + "/real");
    std::string entry = ksxwriter::entryJson(
        splatmodels::ksxNode(splatmodels::plyBounds(), "catalog.json"), 3, ",\"summary\":{\"finestSplatCount\":5000000000}");
    write("real/scene.ksx", entry);
    ASSERT_TRUE(plugin.lodPlugin().queryModelProfile(ksx, profile));
    EXPECT_EQ(profile.pointCount, 5000000000ull);
    EXPECT_FALSE(profile.withinPointBudget);
    EXPECT_EQ(profile.shDegree, 3);
}

TEST_F(Folder, ProbeAndProfileParseEachDocumentOnceUntilItChanges)
{
    // The support check, the splat count and the source's description all read a model's two documents
    // (model file and the one its root names), yet each is parsed once; an unchanged model is not parsed
    // again, a document rewritten in place is. Rewrites change the size as well (a trailing newline when
    // needed): two writes within one clock tick of the file system may leave the same times.
    const auto rewrite = [this](const std::string& relative, const std::string& text) {
        write(relative, std::filesystem::file_size(path(relative)) == text.size() ? text + "\n" : text);
    };
    glb("t/a.glb");
    write("t/tileset.json", splatmodels::tilesetJson(tile("inner.json")));
    write("t/inner.json", splatmodels::tilesetJson(tile("a.glb")));
    ASSERT_FALSE(splatmodels::writeKsxOfSpz(path("k")).empty());
    const std::vector<double> b = splatmodels::plyBounds();
    const std::vector<double> wideTile = {-2.5, -2.5, -2.5, 2.5, 2.5, 2.5};
    std::vector<double> wideCatalog = b;
    for (int i = 0; i < 3; ++i) {
        wideCatalog[i] -= 1.25;
        wideCatalog[i + 3] += 1.25;
    }
    const struct
    {
        std::string model, nested;
        std::string nestedText, modelText;
        std::vector<double> nestedBounds;
        std::uint64_t pointCount; // after the model file's rewrite
    } cases[] = {
        {"t/tileset.json", "t/inner.json", splatmodels::tilesetJson(splatmodels::tileJson(wideTile, "a.glb")),
         splatmodels::tilesetJson(splatmodels::tileJson({-1, -1, -1, 1, 1, 1}, "inner.json", {}, 12.5)), wideTile, 0},
        {"k/scene.ksx", "k/catalog.json",
         ksxwriter::catalogJson(splatmodels::ksxNode(wideCatalog, {}, {splatmodels::ksxNode(b, "leaf0.spz")})),
         ksxwriter::entryJson(splatmodels::ksxNode(b, "catalog.json"), 3, ",\"summary\":{\"finestSplatCount\":7}"),
         wideCatalog, 7},
    };
    for (const auto& c : cases) {
        sb::LodModelProfile profile;
        const auto parses = [&] {
            const std::uint64_t before = radiance::documentFileParseCount();
            EXPECT_TRUE(plugin.probe({path(c.model), false}).supported) << c.model;
            EXPECT_TRUE(plugin.lodPlugin().queryModelProfile(path(c.model), profile)) << c.model;
            return radiance::documentFileParseCount() - before;
        };
        EXPECT_EQ(parses(), 2u) << c.model;
        EXPECT_EQ(parses(), 0u) << c.model;
        rewrite(c.nested, c.nestedText);
        EXPECT_EQ(parses(), 1u) << c.model;
        EXPECT_EQ(std::vector<double>(profile.bounds, profile.bounds + 6), c.nestedBounds) << c.model;
        rewrite(c.model, c.modelText);
        EXPECT_EQ(parses(), 1u) << c.model;
        EXPECT_EQ(profile.pointCount, c.pointCount) << c.model;
    }
}

TEST_F(Folder, AfterAReadAheadTheGuiThreadParsesNothingAndARefusedModelLeavesNoDocument)
{
    // The viewer reads a model ahead on a worker before it probes, profiles and loads on the GUI thread,
    // which then parse no document and walk no tileset, however many documents the model chains and
    // however many tiles the walk passes; the read ahead lists no files. Of a refused model no document
    // stays kept; a model that opens keeps its documents.
    glb("t/a.glb");
    write("t/good.json", splatmodels::tilesetJson(tile("inner.json")));
    write("t/inner.json", splatmodels::tilesetJson(tile("a.glb")));
    write("t/missing-payload.json", splatmodels::tilesetJson(tile({}, {tile("gone.glb")})));
    write("t/no-tree.json", "{\"root\":{\"boundingVolume\":{}}}");
    // More nested documents than are kept: the model's own document is still there afterwards.
    std::vector<std::string> nested;
    for (int i = 0; i < 6; ++i) {
        write("t/n" + std::to_string(i) + ".json", splatmodels::tilesetJson(tile("a.glb")));
        nested.push_back(tile("n" + std::to_string(i) + ".json"));
    }
    write("t/many.json", splatmodels::tilesetJson(tile("a.glb", nested)));
    // Documents chained deeper than are kept, the first five without a payload; and a tileset of mesh
    // tiles, which the support check walks to its end.
    for (int i = 0; i < 6; ++i)
        write("t/c" + std::to_string(i) + ".json",
              splatmodels::tilesetJson(tile({}, {tile(), tile(i < 5 ? "c" + std::to_string(i + 1) + ".json" : "a.glb")})));
    std::vector<std::string> meshes(2000, tile("m.b3dm"));
    write("t/mesh.json", splatmodels::tilesetJson(tile({}, meshes)));
    const struct
    {
        std::string model;
        bool supported;
    } cases[] = {{"t/good.json", true},           {"t/many.json", true},     {"t/c0.json", true},
                 {"t/missing-payload.json", false}, {"t/no-tree.json", false}, {"t/mesh.json", false}};
    for (const auto& c : cases) {
        radiance::forgetDocumentFiles();
        const std::uint64_t lookUps = radiance::dataSizePayloadLookupCount();
        std::thread([&] { plugin.readSourceAhead({path(c.model), false}); }).join();
        EXPECT_EQ(radiance::dataSizePayloadLookupCount(), lookUps) << "the read ahead lists no files";
        const std::uint64_t parses = radiance::documentFileParseCount(), walks = radiance::tilesetSupportWalkCount();
        EXPECT_EQ(plugin.probe({path(c.model), false}).supported, c.supported) << c.model;
        if (c.supported) {
            // The profile, and the description a load makes.
            EXPECT_TRUE(plugin.queryProfile({path(c.model), false}).feedback.isEmpty()) << c.model;
            sb::Option option;
            option.setOptionString("FilePath", path(c.model));
            sb::LodMeshInfo info;
            EXPECT_TRUE(plugin.lodPlugin().createExecutor(option)->buildMeshInfo(info)) << c.model;
            EXPECT_EQ(radiance::meshInfoShDegree(info), 3) << c.model;
        }
        EXPECT_EQ(radiance::documentFileParseCount(), parses) << c.model;
        EXPECT_EQ(radiance::tilesetSupportWalkCount(), walks) << c.model;
        EXPECT_EQ(radiance::keptDocumentFileCount() != 0, c.supported) << c.model;
    }
    // What the worker found is used only while the files it came from stay as they were: a payload that
    // appears, a document that changes and a payload that goes are each seen by the next check.
    glb("t/gone.glb");
    EXPECT_TRUE(plugin.probe({path("t/missing-payload.json"), false}).supported);
    write("t/c5.json", splatmodels::tilesetJson(tile({}, {tile("x.b3dm")})));
    EXPECT_FALSE(plugin.probe({path("t/c0.json"), false}).supported);
    ASSERT_EQ(::unlink(path("t/a.glb").c_str()), 0);
    EXPECT_EQ(plugin.probe({path("t/good.json"), false}).feedback.diagnostic,
              "failed to read gaussian payload: a.glb does not exist");
}

TEST_F(Folder, AReadAheadParsesEachDocumentOfALongChainOnce)
{
    // Twenty chained documents, far more than are kept between calls, the payload in the last: the
    // support check and the description of one read ahead both pass the whole chain.
    glb("t/a.glb");
    constexpr int kChain = 20;
    for (int i = 0; i < kChain; ++i)
        write("t/c" + std::to_string(i) + ".json",
              splatmodels::tilesetJson(tile({}, {tile(), tile(i + 1 < kChain ? "c" + std::to_string(i + 1) + ".json" : "a.glb")})));
    radiance::forgetDocumentFiles();
    const std::uint64_t parses = radiance::documentFileParseCount();
    std::thread([&] { plugin.readSourceAhead({path("t/c0.json"), false}); }).join();
    EXPECT_EQ(radiance::documentFileParseCount() - parses, std::uint64_t(kChain));
}

TEST_F(Folder, ACancelledDocumentReadEndsAndKeepsNothing)
{
    // The plug-in's shutdown cancels the parses and walks under way (a worker reading a model for the
    // data size, say): the read ends, keeps nothing, and a later read parses the document whole. A read
    // that ended before a cancel reached it is tried again.
    glb("t/a.glb");
    std::vector<std::string> children(200000, tile("a.glb"));
    write("t/tileset.json", splatmodels::tilesetJson(tile({}, children)));
    children.clear();
    bool cancelled = false;
    for (int attempt = 0; attempt < 20 && !cancelled; ++attempt) {
        radiance::forgetDocumentFiles();
        std::atomic<bool> done{false};
        std::thread reader([&] {
            plugin.resolveDataSizePaths({path("t/tileset.json"), false});
            done = true;
        });
        while (!done)
            radiance::cancelJsonParses();
        reader.join();
        cancelled = radiance::keptDocumentFileCount() == 0;
    }
    EXPECT_TRUE(cancelled);
    radiance::SharedTilesetNode root;
    std::string problem;
    EXPECT_EQ(radiance::readTilesetDocumentFile(path("t/tileset.json"), root, problem), radiance::DocumentFileRead::Parsed)
        << problem;
    ASSERT_TRUE(root);
    EXPECT_EQ(root->children.size(), 200000u);
}

TEST_F(Folder, DataSizePathsLookUpEachPayloadFileOnce)
{
    // 100,000 tiles naming two files, one of them missing: two look-ups.
    glb("t/a.glb");
    std::vector<std::string> children;
    for (int i = 0; i < 100000; ++i)
        children.push_back(tile(i % 2 ? "a.glb" : "gone.glb"));
    write("t/tileset.json", splatmodels::tilesetJson(tile({}, children)));
    const std::uint64_t before = radiance::dataSizePayloadLookupCount();
    const TarsilonDataSizePathsResult result = plugin.resolveDataSizePaths({path("t/tileset.json"), false});
    EXPECT_EQ(radiance::dataSizePayloadLookupCount() - before, 2u);
    EXPECT_EQ(result.paths, (std::vector<std::string>{path("t/tileset.json"), path("t/a.glb")}));
}

TEST_F(Folder, DataSizePathsKnowAFileHoweverItIsSpelledAndLookItUpOnce)
{
    // A model 1,500 characters deep whose tiles spell their files in every way a tiler may, across two
    // documents: each file is looked up once and listed once; a reference that leaves the model's folder
    // is not followed although its file is there.
    std::string deep = "d";
    while (deep.size() < 1500)
        deep += "/a-folder-name-of-some-length";
    for (const char* name : {"/a.glb", "/with space.glb", "/sub/b.glb", "/../outside.glb"})
        glb(deep + name);
    write(deep + "/sub/inner.json", splatmodels::tilesetJson(tile({}, {tile("../a.glb"), tile("b.glb"), tile("./b.glb")})));
    std::vector<std::string> tiles;
    for (const char* uri : {"a.glb", "./a.glb", "sub/../a.glb", ".//a.glb", "sub\\\\b.glb", "./sub/./b.glb",
                            "with space.glb", "./with space.glb", "../outside.glb", "sub/../../outside.glb",
                            "gone.glb", "./gone.glb", "sub/inner.json"})
        tiles.push_back(tile(uri));
    write(deep + "/tileset.json", splatmodels::tilesetJson(tile({}, tiles)));
    const std::uint64_t before = radiance::dataSizePayloadLookupCount();
    const TarsilonDataSizePathsResult result = plugin.resolveDataSizePaths({path(deep + "/tileset.json"), false});
    EXPECT_EQ(radiance::dataSizePayloadLookupCount() - before, 4u) << "a.glb, sub/b.glb, with space.glb, gone.glb";
    EXPECT_EQ(result.paths, (std::vector<std::string>{path(deep + "/tileset.json"), path(deep + "/a.glb"),
                                                      path(deep + "/sub/b.glb"), path(deep + "/with space.glb"),
                                                      path(deep + "/sub/inner.json")}));
    // As the host asks for them: the deep folder once, each file by its name below it.
    const TarsilonDataSizeFilesResult files = plugin.resolveDataSizeFiles({path(deep + "/tileset.json"), false});
    EXPECT_TRUE(TarsilonDataContract::isValidSizeFilesResult(files));
    EXPECT_EQ(files.folder, path(deep) + "/");
    EXPECT_EQ(files.names, std::string("tileset.json\0a.glb\0sub/b.glb\0with space.glb\0sub/inner.json\0", 59));
}

TEST_F(Folder, DataSizePathsListTheModelsFiles)
{
    const std::string root = dir.path().toStdString();
    ASSERT_TRUE(splatmodels::copyFixture("small-sh3.ply", root, "X.PLY"));
    ASSERT_TRUE(splatmodels::copyFixture("small-sh3.ply", root, ".ply"));
    const std::string ksx = splatmodels::writeKsxOfSpz(root + "/k", {"a.spz", "b.spz"});
    write("k/sub.json", ksxwriter::catalogJson(splatmodels::ksxNode({0, 0, 0, 1, 1, 1}, "c.spz")));
    write("k/trajectory.json", ksxwriter::trajectoryJson({}));
    // The entry names a nested catalog, a missing payload, a trajectory and a file outside its folder.
    const auto b = splatmodels::plyBounds();
    write("k/catalog.json", ksxwriter::catalogJson(splatmodels::ksxNode(
                                b, {}, {splatmodels::ksxNode(b, "a.spz"), splatmodels::ksxNode(b, "b.spz"),
                                        splatmodels::ksxNode(b, "sub.json"), splatmodels::ksxNode(b, "gone.spz"),
                                        splatmodels::ksxNode(b, "../X.PLY")})));
    write("k/scene.ksx", ksxwriter::entryJson(splatmodels::ksxNode(b, "catalog.json"), 3,
                                              ",\"assets\":{\"trajectory\":\"trajectory.json\"}"));
    glb("t/a.glb");
    write("t/tileset.json", splatmodels::tilesetJson(tile({}, {tile("a.glb"), tile("more/inner.json"), tile("nope.glb")})));
    write("t/more/inner.json", splatmodels::tilesetJson(tile("../a.glb", {tile("../tileset.json")})));

    struct Case
    {
        std::string source;
        std::vector<std::string> paths;
    } cases[] = {
        {root + "/X.PLY", {root + "/X.PLY"}},
        {root + "/./k/../X.PLY", {root + "/X.PLY"}},
        {root + "/.ply", {root + "/.ply"}}, // no extension: read as a tileset, which it is not
        {ksx, {ksx, root + "/k/catalog.json", root + "/k/a.spz", root + "/k/b.spz", root + "/k/sub.json",
               root + "/k/trajectory.json"}},
        {root + "/t/tileset.json",
         {root + "/t/tileset.json", root + "/t/a.glb", root + "/t/more/inner.json"}},
    };
    for (const Case& c : cases) {
        const TarsilonDataSizePathsResult result = plugin.resolveDataSizePaths({c.source, false});
        EXPECT_TRUE(result.success) << c.source << " " << result.feedback.diagnostic;
        EXPECT_TRUE(TarsilonDataContract::isValidSizePathsResult(result)) << c.source;
        EXPECT_EQ(result.paths, c.paths) << c.source;
        // The same files below the model's folder.
        const TarsilonDataSizeFilesResult files = plugin.resolveDataSizeFiles({c.source, false});
        EXPECT_TRUE(TarsilonDataContract::isValidSizeFilesResult(files)) << c.source;
        std::string names;
        for (const std::string& p : c.paths)
            names += p.substr(files.folder.size()) + '\0';
        EXPECT_EQ(files.folder + names.substr(0, names.find('\0')), c.paths.front()) << c.source;
        EXPECT_EQ(files.names, names) << c.source;
    }
    for (const auto& [source, code] : {std::pair<std::string, std::string>{root, "invalid-gaussian-size-source"},
                                       {root + "/missing.json", "gaussian-size-path-resolution-failed"}}) {
        const auto paths = plugin.resolveDataSizePaths({source, false});
        EXPECT_FALSE(paths.success);
        EXPECT_EQ(paths.feedback.code, code);
        const auto files = plugin.resolveDataSizeFiles({source, false});
        EXPECT_TRUE(TarsilonDataContract::isValidSizeFilesResult(files)) << source;
        EXPECT_FALSE(files.success);
        EXPECT_EQ(files.feedback.code, code);
    }
}

TEST(RadianceLoaderPath, LoaderOptionsNeedNameAndPathAndFrameOnTrueValues)
{
    sb::test::Canvas canvas;
    ASSERT_TRUE(canvas.ready());
    RadianceLoader lod;
    QTemporaryDir dir;
    const std::string model = splatmodels::writeKsxOfSpz(dir.path().toStdString());
    ASSERT_FALSE(model.empty());
    // The node is framed on the centre of the model's mesh description.
    sb::Option describe;
    describe.setOptionString("FilePath", model);
    sb::LodMeshInfo info;
    ASSERT_TRUE(lod.createExecutor(describe)->buildMeshInfo(info));
    {
        sb::Option noName, noPath;
        noName.setOptionString("FilePath", model);
        noPath.setOptionString("PluginName", "RadianceLoader");
        const std::uint64_t before = sb::IdManager::getInstance().getId();
        EXPECT_EQ(lod.loader(&noName, canvas.viewer.get()), nullptr);
        EXPECT_EQ(lod.loader(&noPath, canvas.viewer.get()), nullptr);
        EXPECT_EQ(sb::IdManager::getInstance().getId(), before + 1) << "no node was made";
    }
    const struct
    {
        const char* value;
        bool frames;
    } cases[] = {{"true", true}, {"YES", true}, {"On", true}, {"1", true}, {"2", false}, {"y", false}, {"", false}};
    for (const auto& c : cases) {
        sb::Option option;
        option.setOptionString("PluginName", "RadianceLoader");
        option.setOptionString("FilePath", model);
        option.setOptionString("AutoFrameSceneNode", c.value);
        const auto node = lod.loader(&option, canvas.viewer.get());
        ASSERT_NE(node, nullptr) << c.value;
        const mervik::geometry::Matrix3d m = node->getMatrix3d();
        if (c.frames) {
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_DOUBLE_EQ(m(unsigned(axis), 3), -(info.bounds[axis] + info.bounds[axis + 3]) / 2) << c.value;
        } else {
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_EQ(m(unsigned(axis), 3), 0.0) << c.value;
        }
        canvas.scene->removeNode(node->getId());
    }
    lod.unloader();
}

TEST(RadianceLoaderShutdown, RefusesLoadsAfterwardsAndThrowsWhenReentered)
{
    RadianceLoader lod;
    const std::string model = splatfixtures::fixturePath("small-sh3.ply");
    ASSERT_NE(lod.loadLodMesh(model), nullptr);
    EXPECT_TRUE(lod.unloadLodMesh(987654321)) << "an unknown id is fine";
    lod.unloader();
    lod.unloader(); // returns at once
    EXPECT_FALSE(lod.getAcceptingLoads());
    sb::LodModelProfile profile;
    EXPECT_FALSE(lod.queryModelProfile(model, profile));
    EXPECT_EQ(lod.loadLodMesh(model), nullptr);
    sb::Option option;
    option.setOptionString("FilePath", model);
    EXPECT_EQ(lod.createExecutor(option), nullptr);
    std::string message;
    EXPECT_TRUE(lod.queryModelSupport(model, message));

    GaussianSplatPlugin plugin;
    EXPECT_EQ(plugin.load({{model, false}, nullptr, {}}).feedback.code, "viewer-not-ready");
    plugin.unloader();
    EXPECT_EQ(plugin.load({{model, false}, nullptr, {}}).feedback.code, "gaussian-plugin-stopping");
    EXPECT_TRUE(plugin.probe({model, false}).supported);
}

// Holds the first expansion result inside its push until the gate opens.
class GatedSink final : public sb::LodInitResultSink, public sb::LodExpandResultSink
{
public:
    void pushInit(sb::LodTaskResult& result) override { root = result.voxels.at(0).id; }
    void pushExpand(sb::LodTaskResult&) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    std::uint64_t root = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false;
};

TEST(RadianceLoaderShutdown, ASecondCallWhileTheFirstWaitsThrows)
{
    RadianceLoader lod;
    sb::Option option;
    option.setOptionString("FilePath", splatfixtures::fixturePath("small-sh3.ply"));
    const auto executor = lod.createExecutor(option);
    ASSERT_NE(executor, nullptr);
    sb::LodMeshInfo info;
    ASSERT_TRUE(executor->buildMeshInfo(info));
    GatedSink sink;
    ASSERT_TRUE(executor->submitInit({1, 1}, sink));
    const sb::LodNodeRequest request{1, sink.root};
    ASSERT_TRUE(executor->submitExpand({2, 1}, &request, 1, sink));
    {
        std::unique_lock<std::mutex> lock(sink.mutex);
        ASSERT_TRUE(sink.changed.wait_for(lock, std::chrono::seconds(30), [&] { return sink.entered; }));
    }
    std::thread first([&] { lod.unloader(); });
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !lod.getAcceptingLoads(); }));
    EXPECT_THROW(
        {
            try {
                lod.unloader();
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "Gaussian plugin shutdown has not completed");
                throw;
            }
        },
        std::logic_error);
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.open = true;
    }
    sink.changed.notify_all();
    first.join();
    lod.unloader(); // finished: returns at once
}

} // namespace
