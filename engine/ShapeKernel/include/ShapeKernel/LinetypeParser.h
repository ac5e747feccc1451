#pragma once
// Reads linetype definitions from LIN text: one named pattern into a Linetype, or the list of
// pattern names of a file.
//
// Static operations only; all state is local to a call, so any thread may call them. Numbers,
// white space and case follow the C locale whatever the process locale is. Text is bytes: any
// byte sequence is read safely. Bounds: a file of at most 16 MiB, lines of at most 64 KiB, at
// most 256 elements per definition line, complex elements of at most 256 bytes between their
// brackets and at most 65,536 listed names; past a bound the line (or the file) is malformed.

#include "ShapeKernel/Linetype.h"

#include <cstdint>
#include <string>
#include <string_view>

class LinetypeParser
{
public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    static constexpr std::size_t kMaxElementsPerLine = 256;
    static constexpr std::size_t kMaxComplexElementBytes = 256;
    static constexpr std::size_t kMaxListedNames = 65536;

    struct CallbackContext
    {
        void* userData = nullptr;
    };
    // `name` is valid during the call only; false stops the listing.
    using NameCallback = bool (*)(std::string_view name, CallbackContext ctx);

    // Why a call failed: the 1-based number of the first invalid definition line of the wanted
    // pattern, or 0 for an unreadable or oversized file or when no pattern matched.
    struct Problem
    {
        std::uint64_t line = 0;
        std::string reason;
    };

    LinetypeParser() = default;
    LinetypeParser(const LinetypeParser&) = default;
    LinetypeParser& operator=(const LinetypeParser&) { return *this; }
    LinetypeParser& operator=(LinetypeParser&&) noexcept { return *this; }

    // True when the line is valid; then the linetype's dashes and pattern length are replaced.
    // False leaves the linetype untouched; `reason`, when given, says why.
    static bool parseLinDefinitionLine(std::string_view line, Linetype& linetype, std::string* reason = nullptr);

    // Finds the pattern by name (case-insensitive, exact match first, then the first valid
    // pattern whose name starts with it; an empty name takes the first valid pattern) and
    // replaces `linetype` with it. False, linetype untouched, when nothing usable was found.
    static bool parseLinText(std::string_view text, std::string_view name, Linetype& linetype,
                             Problem* problem = nullptr);
    // Also copies the name of the pattern used into `nameUsed`; false with an empty sink when it
    // does not fit, although the linetype has then been replaced.
    static bool parseLinText(std::string_view text, std::string_view name, Linetype& linetype,
                             mervik::geometry::ArraySink<char>& nameUsed, Problem* problem = nullptr);
    // As parseLinText on the file's bytes; false when the file cannot be read.
    static bool parseLinFile(std::string_view path, std::string_view name, Linetype& linetype,
                             Problem* problem = nullptr);
    static bool parseLinFile(std::string_view path, std::string_view name, Linetype& linetype,
                             mervik::geometry::ArraySink<char>& nameUsed, Problem* problem = nullptr);

    // Hands every header name of the file, in order, to the callback. False for a null callback,
    // an unreadable file, a file without names (callback never called) or one with more names
    // than the bound, and when the callback stopped the listing.
    static bool listLinPatternNamesFromFile(std::string_view path, NameCallback callback, CallbackContext ctx,
                                            Problem* problem = nullptr);
};
