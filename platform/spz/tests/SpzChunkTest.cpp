// Chunked decoding with work spread over threads: the sink receives the same bytes in the same point
// order as without, damaged input still ends in a refusal, and the header can be read alone.
#include "SpzWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace {

// Runs every task on a thread of its own, so that concurrent sink calls really overlap.
void runOnThreads(std::size_t count, const std::function<void(std::size_t)>& task)
{
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back([&task, i] { task(i); });
    for (std::thread& t : threads)
        t.join();
}

// Appends each attribute's chunks to its own byte string and checks they come in point order, one
// call at a time per attribute.
class RecordingSink : public spz::ChunkSink
{
public:
    bool begin(const spz::SpzInfo& header) override
    {
        info = header;
        if (concurrent >= 0)
            streams[concurrent].bytes.resize(std::size_t(header.numPoints)
                                             * spz::bytesPerPoint(spz::Attribute(concurrent), info.version, info.shDegree));
        return true;
    }

    bool takesConcurrentChunks(spz::Attribute attribute) const override { return int(attribute) == concurrent; }

    void chunk(spz::Attribute attribute, std::size_t first, std::size_t count, const std::uint8_t* bytes) override
    {
        Stream& s = streams[int(attribute)];
        if (int(attribute) == concurrent) {
            // Placed by point: these may come at once and in any order.
            const std::size_t perPoint = spz::bytesPerPoint(attribute, info.version, info.shDegree);
            std::copy(bytes, bytes + count * perPoint, s.bytes.begin() + std::ptrdiff_t(first * perPoint));
            s.points += count;
            ++s.chunks;
            return;
        }
        if (s.busy.exchange(true))
            overlapped = true;
        if (first != s.points)
            outOfOrder = true;
        const std::size_t perPoint = spz::bytesPerPoint(attribute, info.version, info.shDegree);
        s.bytes.insert(s.bytes.end(), bytes, bytes + count * perPoint);
        s.points += count;
        ++s.chunks;
        s.busy = false;
    }

    struct Stream
    {
        std::vector<std::uint8_t> bytes;
        std::atomic<std::size_t> points{0}, chunks{0};
        std::atomic<bool> busy{false};
    };
    int concurrent = -1;  // the attribute taken concurrently, if any
    spz::SpzInfo info;
    Stream streams[6];
    std::atomic<bool> overlapped{false}, outOfOrder{false};
};

std::vector<std::uint8_t> fileOf(int version, int points, int degree)
{
    spzfixture::WriteOptions options;
    options.version = version;
    return spzfixture::writeSpz(spzfixture::makeTorusCloud(points, degree, 7), options);
}

TEST(SpzChunks, ARunnerDeliversWhatTheSequentialDecodingDoes)
{
    // 80,000 degree-3 points: several chunks per attribute, so reading ahead really happens; the SH
    // chunks also once more to a sink that takes them concurrently (a batch of them at once).
    for (const auto& [version, concurrentSh] : {std::pair{2, false}, {3, false}, {4, false}, {3, true}, {4, true}}) {
        const std::string label = "v" + std::to_string(version) + (concurrentSh ? " concurrent SH" : "");
        const std::vector<std::uint8_t> bytes = fileOf(version, 80000, 3);
        const spz::PackedGaussians packed = spz::loadSpzPacked(bytes.data(), bytes.size());
        ASSERT_EQ(packed.numPoints, 80000) << label;
        RecordingSink sink;
        sink.concurrent = concurrentSh ? int(spz::Attribute::Sh) : -1;
        ASSERT_TRUE(spz::decodeSpzChunks(bytes.data(), bytes.size(), sink, runOnThreads)) << label;
        EXPECT_FALSE(sink.overlapped) << label;
        EXPECT_FALSE(sink.outOfOrder) << label;
        EXPECT_GT(sink.streams[int(spz::Attribute::Sh)].chunks, 8u) << label;
        EXPECT_EQ(sink.streams[int(spz::Attribute::Sh)].points, 80000u) << label;
        const spz::ByteArray* arrays[6] = {&packed.positions, &packed.alphas, &packed.colors,
                                           &packed.scales, &packed.rotations, &packed.sh};
        for (int a = 0; a < 6; ++a)
            EXPECT_TRUE(sink.streams[a].bytes
                        == std::vector<std::uint8_t>(arrays[a]->data(), arrays[a]->data() + arrays[a]->size()))
                << label << " attribute " << a;
    }
}

std::vector<std::uint8_t> gunzip(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> out;
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    std::uint8_t buffer[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    return out;
}

// Extension records, bytes past the arrays and a stream that ends early: the same outcome with a runner
// as without, and the same bytes where it decodes.
TEST(SpzChunks, GzipSetsOfEveryLengthDecodeAsWithoutARunner)
{
    spzfixture::WriteOptions withExtension;
    withExtension.version = 3;
    withExtension.extensions = {{7, {1, 2, 3}}};
    const std::vector<std::uint8_t> plain = fileOf(3, 20000, 3);
    std::vector<std::uint8_t> longer = gunzip(plain);
    longer.insert(longer.end(), 100, 0x5a);
    std::vector<std::uint8_t> shorter = gunzip(plain);
    shorter.pop_back();
    const struct
    {
        const char* label;
        std::vector<std::uint8_t> bytes;
        bool decodes;
    } cases[] = {
        {"plain", plain, true},
        {"extension records", spzfixture::writeSpz(spzfixture::makeTorusCloud(20000, 3, 7), withExtension), true},
        {"bytes past the arrays", spzfixture::gzipBytes(longer), true},
        {"one byte short", spzfixture::gzipBytes(shorter), false},
    };
    for (const auto& c : cases) {
        const spz::PackedGaussians packed = spz::loadSpzPacked(c.bytes.data(), c.bytes.size());
        RecordingSink sink;
        sink.concurrent = int(spz::Attribute::Sh);
        ASSERT_EQ(spz::decodeSpzChunks(c.bytes.data(), c.bytes.size(), sink, runOnThreads), c.decodes) << c.label;
        ASSERT_EQ(packed.numPoints, c.decodes ? 20000 : 0) << c.label;
        if (!c.decodes)
            continue;
        EXPECT_FALSE(sink.overlapped) << c.label;
        EXPECT_FALSE(sink.outOfOrder) << c.label;
        const spz::ByteArray* arrays[6] = {&packed.positions, &packed.alphas, &packed.colors,
                                           &packed.scales, &packed.rotations, &packed.sh};
        for (int a = 0; a < 6; ++a)
            EXPECT_TRUE(sink.streams[a].bytes
                        == std::vector<std::uint8_t>(arrays[a]->data(), arrays[a]->data() + arrays[a]->size()))
                << c.label << " attribute " << a;
    }
}

TEST(SpzChunks, DamageWithARunnerStillFails)
{
    std::mt19937 rng(46);
    for (int version : {3, 4}) {
        const std::vector<std::uint8_t> whole = fileOf(version, 9000, 2);
        for (std::size_t length = 0; length < whole.size(); length += 1 + length / 8) {
            RecordingSink sink;
            EXPECT_FALSE(spz::decodeSpzChunks(whole.data(), length, sink, runOnThreads))
                << "v" << version << " cut at " << length;
        }
        std::uniform_int_distribution<std::size_t> at(0, whole.size() - 1);
        for (int round = 0; round < 60; ++round) {
            std::vector<std::uint8_t> bytes = whole;
            bytes[at(rng)] ^= std::uint8_t(1u << (rng() % 8));
            RecordingSink sink;
            if (spz::decodeSpzChunks(bytes.data(), bytes.size(), sink, runOnThreads)) {
                EXPECT_EQ(sink.streams[0].points.load(), std::size_t(sink.info.numPoints)) << "v" << version;
            }
        }
    }
}

TEST(SpzChunks, TheHeaderReadsAlone)
{
    for (int version : {1, 3, 4}) {
        const std::vector<std::uint8_t> bytes = fileOf(version, 500, 4);
        spz::SpzInfo info;
        ASSERT_TRUE(spz::readSpzInfo(bytes.data(), bytes.size(), info)) << version;
        EXPECT_EQ(info.version, version);
        EXPECT_EQ(info.numPoints, 500);
        EXPECT_EQ(info.shDegree, 4);
        // A gzip stream is inflated no further than the header, so half a block still gives it; version
        // 4 first checks its stream table against the length.
        const std::size_t headerBytes = version == 4 ? 32 + 16 * 6 : bytes.size() / 2;
        EXPECT_EQ(spz::readSpzInfo(bytes.data(), headerBytes, info), version != 4) << version;
        EXPECT_FALSE(spz::readSpzInfo(bytes.data(), 8, info)) << version;
    }
}

} // namespace
