// Bytes → PLY header; when it is admitted, the bounds scan and the splat gather over its records, into
// arrays and into payload words.
#include <RadianceLoader/PlyReader.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    radiance::PlyHeader header;
    std::string error;
    if (!radiance::parsePlyHeaderBytes(data, size, header, error))
        return 0;
    const std::uint8_t* records = data + header.dataOffset;
    const std::uint32_t count = std::uint32_t(std::min<std::uint64_t>(header.vertexCount, 20000));
    double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    radiance::scanPlyBounds(header, records, 0, count, box, nullptr, nullptr);
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    if (count > 2)
        std::swap(order[0], order[count - 1]); // not a run: record-by-record reads
    radiance::GaussianSplatArrays arrays;
    if (radiance::gatherPlySplats(header, records, order.data(), order.size(), header.shDegree, arrays, nullptr,
                                  error) != radiance::PlyPassResult::Ok)
        return 0;
    // The in-place gather into payload words must give the arrays packed, bit for bit.
    std::vector<float> packed(radiance::splatPayloadFloatCount(count, header.shDegree));
    radiance::writeSplatPayload(arrays, header.shDegree, packed.data());
    std::vector<float> words(packed.size());
    if (radiance::gatherPlyPayloadWords(header, records, order.data(), order.size(), header.shDegree, words.data(),
                                        nullptr, error) != radiance::PlyPassResult::Ok
        || std::memcmp(words.data(), packed.data(), words.size() * sizeof(float)) != 0)
        __builtin_trap();
    return 0;
}
