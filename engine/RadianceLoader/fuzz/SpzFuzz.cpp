// Arbitrary bytes as one SPZ block: every input must finish, and a decoded set must be whole.
#include <RadianceLoader/GaussianSplatArrays.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    radiance::GaussianSplatArrays arrays;
    const bool ok = radiance::convertSpzToArrays(data, size, arrays);
    if (ok != radiance::hasConsistentSizes(arrays))
        std::abort();
    if (ok) {
        std::vector<std::uint32_t> words(std::size_t(arrays.splatCount) * radiance::kPackedShWords);
        radiance::packSphericalHarmonics(arrays, 3, words.data());
    }
    return 0;
}
