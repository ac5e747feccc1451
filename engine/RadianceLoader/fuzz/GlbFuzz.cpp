// Arbitrary bytes as a GLB payload: every input finishes, the structure-only probe reaches the decode's
// verdict and SH degree, and a decoded set has consistent sizes.
#include <RadianceLoader/GaussianGlbDecoder.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    radiance::GaussianSplatArrays arrays;
    const bool ok = radiance::decodeGaussianGlb(data, size, arrays);
    int degree = -1;
    if (radiance::probeGaussianGlb(data, size, degree) != ok || (ok && degree != arrays.shDegree))
        std::abort();
    if (ok && arrays.splatCount > 0 && arrays.colors.size() == std::size_t(arrays.splatCount) * 4 &&
        !radiance::hasConsistentSizes(arrays))
        std::abort();
    return 0;
}
