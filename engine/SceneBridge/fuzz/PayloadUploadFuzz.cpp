// libFuzzer entry: the fuzzer's bytes drive a payload generator; each payload is uploaded to one voxel
// of a bound LOD mesh on the call-recording engine. Links SceneBridgeOverRecorder and the test
// support headers (tests/).
#include "lod/LodFixtures.h"
#include "lod/PayloadGenerator.h"

#include <hexar/HexarRecorder.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Answers draws from the input bytes, 0 once they are used up.
struct ByteDraw
{
    const std::uint8_t* data;
    std::size_t size;

    std::uint64_t operator()(std::uint64_t bound)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < 8 && bound > (std::uint64_t(1) << (8 * i)); ++i)
            value |= std::uint64_t(take()) << (8 * i);
        return value;
    }
    std::uint8_t take()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mervik::SceneBridge;
    // The recorder keeps every call and handle; the mesh and the recorder start afresh now and then so
    // that a long run stays in bounded memory.
    static std::unique_ptr<test::BoundMesh> mesh;
    static unsigned inputs = 0;
    if (!mesh || ++inputs % 4096 == 0) {
        mesh.reset();
        hexar::recorder::reset();
        mesh = std::make_unique<test::BoundMesh>();
        mesh->ready({2});
    }
    test::PayloadGenerator<ByteDraw> generator(ByteDraw{data, size});
    LodVoxel voxel = test::makeVoxel(2, 1);
    voxel.payload = generator.payload();
    mesh->apply({}, {}, {voxel});
    hexar::recorder::clearCalls();
    return 0;
}
