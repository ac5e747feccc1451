// GLB splat payloads → GaussianSplatArrays. Three forms: "KHR_gaussian_splatting" accessors with the
// draft names (POSITION, COLOR_0, _SCALE, _ROTATION) or the ratified "KHR_gaussian_splatting:…" names
// (converted from glTF's frame to the RDF frame of 3DGS PLY files), and the packed "GSPK" stream
// container of "KHR_gsx_gaussian_splats_compression". Pure functions of their input; any thread.
#pragma once

#include <RadianceLoader/GaussianSplatArrays.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace radiance {

// Decodes one payload; out is reset first and discarded by callers on false. Short attribute lists,
// overflowing counts or offsets and non-finite accessor numbers are refused.
[[nodiscard]] bool decodeGaussianGlb(const std::uint8_t* bytes, std::size_t size, GaussianSplatArrays& out);

// The same verdict and SH degree as decodeGaussianGlb without converting splats: reads the JSON chunk
// and, for GSPK, the stream table only. For the GUI thread's support check and SH scan.
[[nodiscard]] bool probeGaussianGlb(const std::uint8_t* bytes, std::size_t size, int& shDegree);

// Payloads with the ratified names convert straight into payload words, without the arrays: their
// splat count and SH degree (0 to 3); false for every other form (decodeGaussianGlb reads those).
[[nodiscard]] bool readGaussianGlbDirectLayout(const std::uint8_t* bytes, std::size_t size, std::int32_t& splatCount,
                                               int& shDegree);
// Writes such a payload's words for degree at out, spread over pool's workers and the calling thread
// (null: one thread): bit for bit decodeGaussianGlb then writeSplatPayload. floatCount must be
// splatPayloadFloatCount of the splat count and degree, else nothing is written.
[[nodiscard]] bool writeGaussianGlbPayload(const std::uint8_t* bytes, std::size_t size, int degree, float* out,
                                           std::uint64_t floatCount, GaussianThreadPool* pool);

enum class GlbFileProbe { Supported, Unsupported, Empty, Unreadable };

// probeGaussianGlb over a file: Unreadable for anything but a readable regular file (opened without
// blocking), Empty for an empty one. An accessor payload is judged from its header, JSON chunk and chunk
// lengths, so only those are read (the rest of the buffer stays untouched zero pages): a tile of a million
// splats costs microseconds instead of tens of MiB of reads and page faults. Packed payloads are read
// whole, their stream table lying in the binary chunk.
// problem (may be null) gets describeGlbTruncation's text for an Unsupported file. errno is left at the
// error that failed the read of an Unreadable file (see isRetryableReadError), else 0.
[[nodiscard]] GlbFileProbe probeGaussianGlbFile(const std::string& path, int& shDegree, std::string* problem = nullptr);

// When a GLB is cut short (or its header claims more than there is), how in words: the file's length
// and the header's total length or the end of the first chunk that lies beyond it. Empty otherwise.
std::string describeGlbTruncation(const std::uint8_t* bytes, std::size_t size);

} // namespace radiance
