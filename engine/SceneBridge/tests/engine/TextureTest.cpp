// Textures over either engine: failures, ids, sampler flags, the 2D texture's states.
#include "engine/EngineUnderTest.h"
#include "support/TestImages.h"

#include "SceneResource/TextureImpl.h"

#include <SceneBridge/Texture.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace mervik::SceneBridge {
namespace {

// Sums the three engine creators a texture factory may call, so a test can tell whether any
// factory reached the engine.
std::size_t textureEngineCalls()
{
    return test::engineCallCount("hxr3dCreateTextureFromImage")
           + test::engineCallCount("hxr3dCreateTextureFromRawPixels")
           + test::engineCallCount("hxr3dCreateTextureSamplerWriter");
}

// A file of the given length that starts with the given bytes; the rest is a hole.
std::string sparseFile(const std::string& name, std::uintmax_t length, const std::vector<unsigned char>& head)
{
    // resize_file extends the file without writing the new bytes, so a 1 TB length costs no disk
    // space while its size still reads as 1 TB.
    const std::string path = test::writeTempFile(name, head);
    std::filesystem::resize_file(path, length);
    return path;
}

std::uint64_t virtualMemoryBytes()
{
    // Reads the VmSize entry of /proc/self/status, which is given in KiB; answers 0 when the entry
    // is missing.
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t kib = 0;
    while (status >> key) {
        if (key == "VmSize:" && status >> kib)
            return kib * 1024;
    }
    return 0;
}

// Runs the file read in a child whose address space may grow by at most 1 GiB: 0 when refused,
// 1 when a texture was made, otherwise the signal that ended the child (an abort included).
int readInBoundedChild(const std::string& path)
{
    // Forking keeps any allocation failure or abort inside the child, so the test process survives
    // and can report how the child ended.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The limit is the child's current address space plus 1 GiB, so holding the whole 3 GB or
        // 1 TB file in memory cannot succeed.
        const rlim_t limit = virtualMemoryBytes() + (rlim_t(1) << 30);
        const rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_AS, &r) != 0)
            ::_exit(3);
        const bool made = Texture::fromImageFile(path, 1, TextureConfig()) != nullptr;
        ::_exit(made ? 1 : 0);
    }
    int status = 0;
    // Polls for up to 600 x 100 ms, i.e. 60 s; a child still running after that is killed and -1
    // is returned.
    for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    // A signal is reported as 100 plus its number, e.g. 106 for SIGABRT, so it is never mistaken
    // for 0 or 1.
    if (WIFSIGNALED(status))
        return 100 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

TEST(SceneBridgeTextures, HugeFilesAreRefusedUnreadInBoundedMemory)
{
    // Both files start with a valid 2x2 PNG, so only their length rules them out; 1 << 40 is 1 TiB
    // and 3 << 30 is 3 GiB.
    const std::vector<unsigned char> png = test::pngImage(2, 2);
    const struct {
        const char* label;
        std::uintmax_t length;
    } cases[] = {{"1 TB sparse file", std::uintmax_t(1) << 40}, {"3 GB file", std::uintmax_t(3) << 30}};
    for (const auto& c : cases) {
        const std::string path = sparseFile("huge.png", c.length, png);
        EXPECT_EQ(readInBoundedChild(path), 0) << c.label << ": refused, no abort, no hang";
        std::filesystem::remove(path);
    }
}

TEST(SceneBridgeTextures, FactoriesRefuseWhatRulesATextureOut)
{
    const std::vector<unsigned char> png = test::pngImage(2, 2);
    const std::vector<unsigned char> corrupt = test::corruptPng();
    const std::vector<unsigned char> rgba = test::rgbaPixels(4, 4); // 64 bytes
    const std::string emptyFile = test::writeTempFile("empty.png", {});
    const std::string corruptFile = test::writeTempFile("corrupt.png", corrupt);
    const std::string folder = std::filesystem::path(emptyFile).parent_path().string();
    // A sparse file one byte over TextureImpl::kMaxImageFileBytes, with a valid PNG head, so only
    // its size can be the reason for refusal.
    const std::string oversized = sparseFile("oversized.png", TextureImpl::kMaxImageFileBytes + 1, png);
    const TextureConfig config;
    // Raw pixels must come to exactly width x height x 4 bytes: 4 x 4 RGBA is 64, so 63 and 65 are
    // both refused.
    const struct {
        const char* label;
        std::function<std::shared_ptr<Texture>()> make;
        bool reachesEngine; // the arguments pass the bridge's checks and the engine is asked
    } cases[] = {
        {"null data", [&] { return Texture::fromImageBuffer(nullptr, 10, 1, config); }, false},
        {"size 0", [&] { return Texture::fromImageBuffer(png.data(), 0, 1, config); }, false},
        {"corrupt PNG", [&] { return Texture::fromImageBuffer(corrupt.data(), corrupt.size(), 1, config); }, true},
        {"missing file", [&] { return Texture::fromImageFile(folder + "/no-such.png", 1, config); }, false},
        {"empty file", [&] { return Texture::fromImageFile(emptyFile, 1, config); }, false},
        {"a folder", [&] { return Texture::fromImageFile(folder, 1, config); }, false},
        {"corrupt PNG file", [&] { return Texture::fromImageFile(corruptFile, 1, config); }, true},
        {"file over the size limit", [&] { return Texture::fromImageFile(oversized, 1, config); }, false},
        {"raw null data", [&] { return Texture::fromRawPixels(nullptr, 64, 4, 4, 1, config); }, false},
        {"raw height 0", [&] { return Texture::fromRawPixels(rgba.data(), 64, 4, 0, 1, config); }, false},
        {"raw width 0", [&] { return Texture::fromRawPixels(rgba.data(), 64, 0, 4, 1, config); }, false},
        {"raw size 0", [&] { return Texture::fromRawPixels(rgba.data(), 0, 4, 4, 1, config); }, false},
        {"raw one byte short", [&] { return Texture::fromRawPixels(rgba.data(), 63, 4, 4, 1, config); }, false},
        {"raw one byte over", [&] { return Texture::fromRawPixels(rgba.data(), 65, 4, 4, 1, config); }, false},
        // 2^31 x 2^31 x 4 wraps to 0 in 64 bits; 16 must not pass for 2^64 + 16.
        {"raw count wraps", [&] { return Texture::fromRawPixels(rgba.data(), 16, 0x80000000u, 0x80000000u, 1, config); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::resetEngine();
        const std::int64_t before = test::liveEngineObjects();
        std::shared_ptr<Texture> texture = c.make();
        if (c.reachesEngine && !test::engineDecodesImages()) {
            // The recorder accepts any bytes; the bridge passed them on.
            EXPECT_NE(texture, nullptr);
        } else {
            EXPECT_EQ(texture, nullptr);
        }
        if (test::engineRecordsCalls()) {
            // With the recorder, an engine creator is called for exactly the cases marked
            // reachesEngine; all others must be refused by the bridge before any creator call.
            EXPECT_EQ(textureEngineCalls() != 0, c.reachesEngine);
        }
        texture.reset();
        // Whether a texture was made or not, once it is released nothing it made is left live.
        EXPECT_EQ(test::liveEngineObjects(), before);
    }
}

TEST(SceneBridgeTextures, GoodImagesMakeValidTexturesWithIds)
{
    test::resetEngine();
    const std::int64_t before = test::liveEngineObjects();
    const std::vector<unsigned char> png = test::pngImage(2, 2);
    const std::vector<unsigned char> rgba = test::rgbaPixels(2, 2);
    const std::string file = test::writeTempFile("good.png", png);
    const TextureConfig config;
    {
        auto fromBuffer = Texture::fromImageBuffer(png.data(), png.size(), 0, config);
        auto fromFile = Texture::fromImageFile(file, 0, config);
        auto fromPixels = Texture::fromRawPixels(rgba.data(), rgba.size(), 2, 2, 42, config);
        for (const auto* t : {&fromBuffer, &fromFile, &fromPixels}) {
            ASSERT_NE(*t, nullptr);
            EXPECT_TRUE((*t)->isValid());
            EXPECT_EQ((*t)->getType(), SceneResourceType::Texture);
            ASSERT_NE((*t)->impl()->getSampler(), nullptr);
        }
        // Id 0 draws fresh, distinct ids; a given id is kept.
        EXPECT_NE(fromBuffer->getId(), 0u);
        EXPECT_NE(fromFile->getId(), 0u);
        EXPECT_NE(fromBuffer->getId(), fromFile->getId());
        EXPECT_EQ(fromPixels->getId(), 42u);

        // Copies share the implementation.
        Texture copy = *fromPixels;
        // Renaming the copy shows on the original because both point at one implementation, which
        // also holds the one sampler.
        copy.setName("icon");
        EXPECT_EQ(fromPixels->name(), "icon");
        EXPECT_EQ(copy.impl()->getSampler(), fromPixels->impl()->getSampler());
    }
    EXPECT_EQ(test::liveEngineObjects(), before);
}

TEST(SceneBridgeTextures, SamplerFlagsPackBothBytes)
{
    const struct {
        std::uint8_t flag0, flag1;
        std::uint16_t sent;
    } cases[] = {{1, 0, 0x0001}, {0, 1, 0x0100}, {0xAB, 0xCD, 0xCDAB}};
    // flag0 goes in the low byte and flag1 in the high byte: 0xAB and 0xCD pack to 0xCDAB.
    for (const auto& c : cases)
        EXPECT_EQ(TextureImpl::samplerFlags(TextureConfig{c.flag0, c.flag1}), c.sent);
    // The default config is flag0 = 1 and flag1 = 0, which packs to 0x0001.
    EXPECT_EQ(TextureConfig(), (TextureConfig{1, 0}));

    if (!test::engineRecordsCalls())
        return;
    const std::vector<unsigned char> rgba = test::rgbaPixels(1, 1);
    test::resetEngine();
    auto icon = Texture::fromRawPixels(rgba.data(), 4, 1, 1, 5, TextureConfig{1, 0});
    auto panorama = Texture::fromImageBuffer(rgba.data(), 4, 6, TextureConfig{0, 1});
    // Each factory makes a sampler writer, passes it to its creator and destroys it right
    // afterwards; handle numbers grow across calls (XW#1, TS#2, XW#3, TS#4). The packed flags show
    // as 1 for the icon and 256 (0x0100) for the panorama. Raw pixels pass through fromImageBuffer
    // here only because the recorder accepts any bytes.
    const std::vector<std::string> want = {
        "hxr3dCreateTextureSamplerWriter() -> XW#1",
        "hxr3dCreateTextureFromRawPixels(XW#1, [0, 37, 74, 111], 4, 1, 1, 1, null) -> TS#2",
        "hxr3dTextureSamplerWriterHandleDestroy(XW#1)",
        "hxr3dCreateTextureSamplerWriter() -> XW#3",
        "hxr3dCreateTextureFromImage(XW#3, [0, 37, 74, 111], 4, 256, null) -> TS#4",
        "hxr3dTextureSamplerWriterHandleDestroy(XW#3)",
    };
    EXPECT_EQ(test::engineCallLines(), want);
}

TEST(SceneBridgeTextures, Texture2dMovesBetweenEmptyFilledAndUploaded)
{
    test::resetEngine();
    const std::int64_t before = test::liveEngineObjects();
    const std::vector<unsigned char> png = test::pngImage(2, 2);
    {
        Texture2d texture(0);
        EXPECT_EQ(texture.getId(), 0u); // 0 stays 0
        EXPECT_EQ(texture.getType(), SceneResourceType::Texture2d);
        EXPECT_EQ(texture.getImageData(), nullptr);
        EXPECT_FALSE(texture.update());
        EXPECT_FALSE(texture.isValid());
        // engineCallCount answers 0 for the real engine too, so this check holds over either
        // engine.
        EXPECT_EQ(test::engineCallCount("hxr2dCreateTextureWriter"), 0u);

        // Filled: the bytes are copied, the engine is not asked yet.
        std::vector<unsigned char> source = png;
        texture.setImageData(source.data(), source.size());
        // Zeroing the source afterwards proves that setImageData kept its own copy.
        source.assign(source.size(), 0);
        ASSERT_NE(texture.getImageData(), nullptr);
        EXPECT_EQ(std::vector<unsigned char>(texture.getImageData(), texture.getImageData() + png.size()), png);
        EXPECT_FALSE(texture.isValid());

        // Uploaded.
        EXPECT_TRUE(texture.update());
        EXPECT_TRUE(texture.isValid());
        const std::int64_t uploaded = test::liveEngineObjects();
        // A second upload replaces the engine texture, so the live count stays the same instead of
        // growing.
        EXPECT_TRUE(texture.update()); // replaces the engine texture; the old one goes
        EXPECT_EQ(test::liveEngineObjects(), uploaded);

        // Emptying drops the engine texture.
        texture.setImageData(nullptr, 0);
        EXPECT_FALSE(texture.isValid());
        EXPECT_EQ(texture.getImageData(), nullptr);
        // Back to the count before: emptying released the one engine texture.
        EXPECT_EQ(test::liveEngineObjects(), before);

        // Copies share the implementation.
        Texture2d copy = texture;
        copy.setImageData(png.data(), png.size());
        EXPECT_TRUE(texture.update());
        EXPECT_TRUE(copy.isValid());
    }
    EXPECT_EQ(test::liveEngineObjects(), before);
}

TEST(SceneBridgeTextures, Texture2dUpdateAnswersFalseWhenTheEngineMadeNothing)
{
    test::resetEngine();
    const std::vector<unsigned char> png = test::pngImage(2, 2);
    Texture2d texture(9);
    texture.setImageData(png.data(), png.size());
    ASSERT_TRUE(texture.update());
    // With the real engine, corrupt bytes make the 2D creator fail; with the recorder, the creator
    // is made to fail once. Either way the second update yields no texture.
    if (test::engineDecodesImages()) {
        const std::vector<unsigned char> corrupt = test::corruptPng();
        texture.setImageData(corrupt.data(), corrupt.size());
    } else {
        ASSERT_TRUE(test::failNextEngineCall("hxr2dCreateTexture2D"));
    }
    EXPECT_FALSE(texture.update());
    EXPECT_FALSE(texture.isValid()); // the failed upload replaced the old engine texture
}

// A derived resource may retag its texture (setId is protected).
class RetaggableTexture2d : public Texture2d
{
public:
    using Texture2d::setId;
    using Texture2d::Texture2d;
};

TEST(SceneBridgeTextures, Texture2dSetIdTagsAnUploadedTexture)
{
    test::resetEngine();
    const std::vector<unsigned char> png = test::pngImage(2, 2);
    RetaggableTexture2d texture(3);
    // Before any upload, setId only changes the stored id.
    EXPECT_TRUE(texture.setId(4)); // nothing uploaded: no engine call
    EXPECT_EQ(texture.getId(), 4u);
    EXPECT_EQ(test::engineCallCount("hxr2dSetTextureBusinessId"), 0u);
    texture.setImageData(png.data(), png.size());
    ASSERT_TRUE(texture.update());
    EXPECT_EQ(test::engineCallCount("hxr2dSetTextureBusinessId"), 0u); // update does not tag
    // After the upload, setId passes the new id to the engine together with the writer and texture
    // handles.
    EXPECT_TRUE(texture.setId(77));
    EXPECT_EQ(texture.getId(), 77u);
    if (test::engineRecordsCalls()) {
        std::vector<std::string> tags;
        // Only lines that start with the tagging call are kept; rfind at position 0 works as a
        // prefix test.
        for (const std::string& line : test::engineCallLines())
            if (line.rfind("hxr2dSetTextureBusinessId", 0) == 0)
                tags.push_back(line);
        EXPECT_EQ(tags, std::vector<std::string>{"hxr2dSetTextureBusinessId(TW2#3, T2#2, 77)"});
    }
}

} // namespace
} // namespace mervik::SceneBridge
