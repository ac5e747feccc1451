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

enum class GlbFileProbe { Supported, Unsupported, Empty, Unreadable };

// probeGaussianGlb over a file: Unreadable for anything but a readable regular file (opened without
// blocking), Empty for an empty one. An accessor payload is judged from its header, JSON chunk and chunk
// lengths, so only those are read (the rest of the buffer stays untouched zero pages): a tile of a million
// splats costs microseconds instead of tens of MiB of reads and page faults. Packed payloads are read
// whole, their stream table lying in the binary chunk.
[[nodiscard]] GlbFileProbe probeGaussianGlbFile(const std::string& path, int& shDegree);

} // namespace radiance
