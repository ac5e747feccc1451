// Random voxel payloads for the payload-upload fuzz: views with arbitrary offsets, lengths, counts,
// strides and types over local bytes and shared blocks. Draw takes a bound n and answers a value in
// [0, n) (a seeded engine in the test, the fuzzer's bytes in the fuzz target).
#pragma once

#include <SceneBridge/LodSharedGeometryBuffer.h>
#include <SceneBridge/LodTypes.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge::test {

template <class Draw>
class PayloadGenerator
{
public:
    explicit PayloadGenerator(Draw draw) : m_draw(std::move(draw))
    {
        for (std::uint64_t id = 1; id <= 2; ++id)
            m_blocks.push_back(LodSharedGeometryBuffer::createFloatArray(
                std::uint32_t(1 + pick(64)), [](float* f) { f[0] = 1.0f; }, id));
    }

    LodVoxelPayload payload()
    {
        LodVoxelPayload p;
        const std::uint64_t attributes = pick(5);
        for (std::uint64_t i = 0; i < attributes; ++i) {
            LodVoxelAttribute a;
            static const char* names[] = {"POSITION", "COLOR_0", "GAUSSIAN_SH", "custom", ""};
            a.name = names[pick(5)];
            a.semantic = std::int32_t(pick(7));
            a.setIndex = std::int32_t(pick(3));
            a.componentType = std::int32_t(pick(7));
            a.componentCount = std::int32_t(pick(20)) - 1;
            a.semanticParam = std::int32_t(pick(300));
            a.customSemanticId = std::uint32_t(pick(3));
            view(a);
            a.elementCount = std::uint32_t(number());
            a.stride = std::uint32_t(number());
            p.attributes.push_back(std::move(a));
        }
        if (pick(2)) {
            LodVoxelIndexBuffer b;
            view(b);
            b.componentType = std::uint32_t(pick(6));
            b.count = std::uint32_t(number());
            p.indices = std::move(b);
        }
        const std::uint64_t textures = pick(3);
        for (std::uint64_t i = 0; i < textures; ++i) {
            LodVoxelTexture t;
            view(t);
            t.kind = std::int32_t(pick(3));
            t.width = std::uint32_t(number());
            t.height = std::uint32_t(number());
            t.pixelFormat = std::int32_t(pick(3));
            t.optionFlag = std::uint8_t(pick(256));
            p.textures.push_back(std::move(t));
        }
        return p;
    }

private:
    std::uint64_t pick(std::uint64_t n) { return n ? m_draw(n) % n : 0; }

    // Small values mostly, with the edges of the 32- and 64-bit ranges now and then.
    std::uint64_t number()
    {
        static const std::uint64_t edges[] = {0, 1, 3, 4, 12, 16, 0xFFFFFFFFull, 0x100000000ull,
                                              0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull};
        return pick(4) == 0 ? edges[pick(10)] : pick(80);
    }

    void view(LodBufferView& v)
    {
        if (pick(3)) {
            v.bytes = std::make_shared<std::vector<std::uint8_t>>(pick(160));
            for (std::uint8_t& b : *v.bytes)
                b = std::uint8_t(pick(256));
        }
        if (pick(3) == 0) {
            v.sharedBuffer = m_blocks[pick(m_blocks.size())];
            v.blockId = pick(2) ? v.sharedBuffer->getBlockId() : pick(4);
        }
        v.offset = number();
        v.length = number();
    }

    Draw m_draw;
    std::vector<std::shared_ptr<LodSharedGeometryBuffer>> m_blocks;
};

} // namespace mervik::SceneBridge::test
