#pragma once
// Whole-file reading for the text parsers of the drawing code.

#include <cstdint>
#include <string>
#include <string_view>

namespace mervik::geometry {

// Largest text file the parsers read.
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t(16) * 1024 * 1024;

enum class FileTextStatus { Ok, Unreadable, TooLarge };

// Reads the file at the UTF-8 path, bytes unchanged, into `out` (cleared first). False, with
// `out` empty, when the path cannot be opened or read or the file holds more than `maxBytes`;
// `status`, when given, says which. An empty file gives true and an empty output.
bool readFileText(std::string_view path, std::string& out, std::uint64_t maxBytes = kMaxTextFileBytes,
                  FileTextStatus* status = nullptr);

} // namespace mervik::geometry
