// A synthetic Gaussian-splat octree: four coloured clusters of splats inside the box [-2, 2]^3, split
// into four levels (level 3 cells are 0.5 wide). A level-L node holds every 8^(3-L)-th splat of each cluster in its box,
// grown to cover the ones left out. Shared by the test data plug-in and the tests that check its image.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge::test {

struct SplatCluster
{
    std::array<double, 3> centre;
    std::array<float, 3> colour;
};

// In the XZ plane, seen from -Y: red top left, green top right, blue bottom left, yellow bottom right.
inline const std::array<SplatCluster, 4>& splatClusters()
{
    static const std::array<SplatCluster, 4> clusters{{{{-1, 0, 1}, {1, 0, 0}},
                                                       {{1, 0, 1}, {0, 1, 0}},
                                                       {{-1, 0, -1}, {0, 0, 1}},
                                                       {{1, 0, -1}, {1, 1, 0}}}};
    return clusters;
}

class SplatTree
{
public:
    static constexpr int kLevels = 4;
    static constexpr double kHalf = 2.0;          // the root box is [-kHalf, kHalf]^3
    static constexpr double kClusterRadius = 0.35;
    static constexpr float kLeafScale = 0.02f;
    static constexpr std::uint32_t kFloatsPerSplat = 30; // 3 position, 4 colour, 7 scale/rotation, 16 SH
    static constexpr std::uint64_t kDefaultSplats = 262144;

    explicit SplatTree(std::uint64_t splats = kDefaultSplats) : m_positions(splats * 3)
    {
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        const auto next = [&state] { // xorshift64*, in [-1, 1)
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            return double((state * 0x2545f4914f6cdd1dull) >> 11) / double(1ull << 52) - 1.0;
        };
        for (std::uint64_t i = 0; i < splats; ++i) {
            double d[3];
            do {
                d[0] = next(), d[1] = next(), d[2] = next();
            } while (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 1.0);
            const SplatCluster& c = splatClusters()[i % 4];
            for (int a = 0; a < 3; ++a)
                m_positions[i * 3 + a] = float(c.centre[a] + d[a] * kClusterRadius);
        }
        for (int level = 0; level < kLevels; ++level) {
            const std::uint64_t stride = strideOf(level);
            // Splat i belongs to cluster i % 4: thin each cluster on its own.
            for (std::uint64_t i = 0; i < splats; ++i)
                if ((i / 4) % stride == 0)
                    m_members[level][nodeOf(level, &m_positions[i * 3])].push_back(std::uint32_t(i));
        }
    }

    static std::uint64_t strideOf(int level) { return std::uint64_t(1) << (3 * (kLevels - 1 - level)); }
    static std::uint64_t rootId() { return makeId(0, 0, 0, 0); }
    static std::uint64_t makeId(int level, std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        return (std::uint64_t(level + 1) << 24) | (std::uint64_t(x) << 16) | (std::uint64_t(y) << 8) | z;
    }
    static int levelOf(std::uint64_t id) { return int(id >> 24) - 1; }
    static std::array<std::uint32_t, 3> cellOf(std::uint64_t id)
    {
        return {std::uint32_t(id >> 16) & 0xff, std::uint32_t(id >> 8) & 0xff, std::uint32_t(id) & 0xff};
    }
    static bool validId(std::uint64_t id)
    {
        const int level = levelOf(id);
        if (level < 0 || level >= kLevels || (id >> 32))
            return false;
        for (std::uint32_t c : cellOf(id))
            if (c >= (1u << level))
                return false;
        return true;
    }
    static std::array<double, 6> boundsOf(std::uint64_t id)
    {
        const double size = 2 * kHalf / double(1u << levelOf(id));
        const auto cell = cellOf(id);
        std::array<double, 6> box{};
        for (int a = 0; a < 3; ++a) {
            box[a] = -kHalf + cell[a] * size;
            box[a + 3] = box[a] + size;
        }
        return box;
    }
    // 0.12 x the node's extent, as the splat plug-in gives its nodes.
    static float geometricErrorOf(std::uint64_t id) { return float(0.12 * 2 * kHalf / double(1u << levelOf(id))); }

    // The cluster a node's box holds splats of, or -1 for a node spanning several (the root).
    static int clusterOf(std::uint64_t id)
    {
        const auto box = boundsOf(id);
        int found = -1;
        for (int c = 0; c < 4; ++c) {
            const auto& centre = splatClusters()[std::size_t(c)].centre;
            bool touches = true;
            for (int a = 0; a < 3; ++a)
                touches = touches && centre[a] + kClusterRadius > box[a] && centre[a] - kClusterRadius < box[a + 3];
            if (touches) {
                if (found >= 0)
                    return -1;
                found = c;
            }
        }
        return found;
    }

    // The splats a node holds (empty for nodes outside every cluster).
    const std::vector<std::uint32_t>& membersOf(std::uint64_t id) const
    {
        static const std::vector<std::uint32_t> none;
        const int level = levelOf(id);
        if (level < 0 || level >= kLevels)
            return none;
        const auto it = m_members[level].find(id);
        return it == m_members[level].end() ? none : it->second;
    }

    // The node's children that hold splats.
    std::vector<std::uint64_t> childrenOf(std::uint64_t id) const
    {
        std::vector<std::uint64_t> out;
        const int level = levelOf(id);
        if (level < 0 || level + 1 >= kLevels)
            return out;
        const auto cell = cellOf(id);
        for (std::uint32_t k = 0; k < 8; ++k) {
            const std::uint64_t child =
                makeId(level + 1, cell[0] * 2 + (k & 1), cell[1] * 2 + ((k >> 1) & 1), cell[2] * 2 + ((k >> 2) & 1));
            if (!membersOf(child).empty())
                out.push_back(child);
        }
        return out;
    }

    // The node's payload words, laid out per attribute (positions of all splats, then colours, then
    // scale/rotation, then packed SH of degree 1 with scale 0, so no view-dependent colour).
    void fillPayload(std::uint64_t id, float* out) const
    {
        const auto& members = membersOf(id);
        const std::size_t n = members.size();
        float* position = out;
        float* colour = out + 3 * n;
        float* shape = out + 7 * n;
        std::memset(out + 14 * n, 0, 16 * n * sizeof(float));
        const float scale = kLeafScale * float(std::cbrt(double(strideOf(levelOf(id)))));
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t i = members[k];
            std::memcpy(position + 3 * k, &m_positions[std::size_t(i) * 3], 3 * sizeof(float));
            const auto& rgb = splatClusters()[i % 4].colour;
            const float c[4] = {rgb[0], rgb[1], rgb[2], 0.95f};
            std::memcpy(colour + 4 * k, c, sizeof c);
            const float s[7] = {scale, scale, scale, 1, 0, 0, 0};
            std::memcpy(shape + 7 * k, s, sizeof s);
        }
    }

    std::uint64_t splatCount() const { return m_positions.size() / 3; }

private:
    static std::uint64_t nodeOf(int level, const float* p)
    {
        const std::uint32_t cells = 1u << level;
        std::uint32_t c[3];
        for (int a = 0; a < 3; ++a) {
            const double t = (double(p[a]) + kHalf) / (2 * kHalf) * cells;
            c[a] = std::uint32_t(std::min<double>(std::max<double>(t, 0.0), cells - 1));
        }
        return makeId(level, c[0], c[1], c[2]);
    }

    std::vector<float> m_positions;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> m_members[kLevels];
};

} // namespace mervik::SceneBridge::test
