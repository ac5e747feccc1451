// Arbitrary bytes as one SPZ block: every input must finish, a decoded set must be whole, decoding on
// workers must give what one thread gives, and decoding straight into
// payload words must agree with the arrays packed afterwards.
#include <RadianceLoader/GaussianSplatArrays.h>
#include <RadianceLoader/GaussianThreadPool.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    radiance::GaussianSplatArrays arrays;
    const bool ok = radiance::convertSpzToArrays(data, size, arrays);
    if (ok != radiance::hasConsistentSizes(arrays))
        std::abort();
    static radiance::GaussianThreadPool pool(2);
    radiance::GaussianSplatArrays spread;
    const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
    };
    if (radiance::convertSpzToArrays(data, size, spread, &pool) != ok || spread.splatCount != arrays.splatCount
        || spread.shDegree != arrays.shDegree || !same(spread.positions, arrays.positions)
        || !same(spread.colors, arrays.colors) || !same(spread.scaleRotations, arrays.scaleRotations)
        || !same(spread.shCoefficients, arrays.shCoefficients))
        std::abort();
    if (ok) {
        std::vector<std::uint32_t> words(std::size_t(arrays.splatCount) * radiance::kPackedShWords);
        radiance::packSphericalHarmonics(arrays, 3, words.data());
        const std::uint64_t floats = radiance::splatPayloadFloatCount(std::uint64_t(arrays.splatCount), 3);
        std::vector<float> packed(floats), direct(floats);
        radiance::writeSplatPayload(arrays, 3, packed.data());
        double bounds[6];
        if (!radiance::writeSpzPayload(data, size, 3, direct.data(), floats, bounds, nullptr)
            || std::memcmp(packed.data(), direct.data(), floats * sizeof(float)) != 0)
            std::abort();
    }
    return 0;
}
