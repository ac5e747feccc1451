/*
 * Classifies boundary loops by bit flags and turns the crossings on one line into drawable spans.
 * Raw loop flags are remapped into compat bits, and per-style helpers decide which loops take
 * part. buildStrokeSpans walks the crossing segment ids in the given order and maps each to a loop
 * and its compat bits. It toggles an inside state on regular crossings and tracks the exclusion
 * loops that are open. It emits (start, end) id pairs for stretches that are inside with no
 * exclusion open.
 */
#include "ShapeKernel/HatchSpans.h"

#include <algorithm>

namespace mervik::geometry {

std::uint32_t compatTypesFromRawFlags(std::uint32_t raw)
{
    // Bits 0x100 and 0x008 pass through, while raw 0x4, 0x2 and 0x1 move to 0x010, 0x001 and
    // 0x020. Example: raw 0x107 gives 0x100 | 0x010 | 0x001 | 0x020 = 0x131.
    std::uint32_t c = raw & 0x108u;
    if (raw & 0x4u)
        c |= 0x010u;
    if (raw & 0x2u)
        c |= 0x001u;
    if (raw & 0x1u)
        c |= 0x020u;
    return c;
}

bool isExcludedRawLoop(std::uint32_t raw, std::int32_t mode, bool enabled)
{
    // Raw bit 0x1 excludes in every mode and bit 0x100 only in mode 0. Nothing is excluded when
    // disabled.
    return enabled && ((raw & 0x1u) || (mode == 0 && (raw & 0x100u)));
}

bool isOuterCompatType(std::uint32_t compat)
{
    return (compat & 0x011u) != 0;
}

bool isPrimaryStyleCompatType(std::uint32_t compat)
{
    const std::uint32_t m = compat & 0x019u;
    // Only bits 0x001, 0x008 and 0x010 are looked at. 0x001 alone, with 0x008 or with 0x010
    // passes, while 0x010 alone or all three together fail.
    return m == 0x001u || m == 0x009u || m == 0x011u;
}

bool rawLoopParticipates(std::uint32_t raw, std::int32_t style)
{
    switch (style) {
    case 0:
        return true;
    case 1:
        return (raw & 0x6u) != 0;
    case 2:
        return isPrimaryStyleCompatType(compatTypesFromRawFlags(raw));
    default:
        return false;
    }
}

namespace {

enum class CrossingKind { Skipped, Exclusion, Regular };

CrossingKind classify(std::int32_t style, std::uint32_t f, bool skipMarked)
{
    if (style == 1) {
        if (!(f & 0x011u) || (skipMarked && (f & 0x020u)))
            return CrossingKind::Skipped;
        return (f & 0x008u) ? CrossingKind::Exclusion : CrossingKind::Regular;
    }
    if (style == 2) {
        if (skipMarked && (f & 0x020u))
            return CrossingKind::Skipped;
        const std::uint32_t m = f & 0x019u;
        if (m == 0x009u)
            return CrossingKind::Exclusion;
        return (m == 0x001u || m == 0x011u) ? CrossingKind::Regular : CrossingKind::Skipped;
    }
    // Any other style skips on 0x100 or 0x020 when skipMarked is set, and otherwise sorts only on
    // 0x008.
    if (skipMarked && (f & 0x120u))
        return CrossingKind::Skipped;
    return (f & 0x008u) ? CrossingKind::Exclusion : CrossingKind::Regular;
}

} // namespace

void buildStrokeSpans(std::int32_t style, const std::vector<std::int32_t>& crossings, std::vector<StrokeSpan>& spans,
                      std::vector<std::int32_t>* hidden, const std::vector<std::int32_t>& segmentLoopIds,
                      const std::uint32_t* compatTypes, bool skipMarked)
{
    // Outputs are cleared first, so a null compatTypes or empty input leaves them empty.
    spans.clear();
    if (hidden)
        hidden->clear();
    if (!compatTypes || crossings.empty() || segmentLoopIds.empty())
        return;
    const std::size_t n = crossings.size();
    // With an odd count and skipMarked off, the middle crossing is ignored if it is regular; for
    // example, five crossings drop index 2.
    const bool ignoreMiddle = (n % 2 == 1) && !skipMarked;
    const std::size_t middle = n / 2;
    std::int32_t prev = -1;
    std::vector<std::int32_t> openExclusions;
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t c = crossings[i];
        // Crossing ids outside segmentLoopIds, and segments with a negative loop id, are passed
        // over.
        if (c < 0 || static_cast<std::size_t>(c) >= segmentLoopIds.size())
            continue;
        const std::int32_t loop = segmentLoopIds[c];
        if (loop < 0)
            continue;
        const std::uint32_t f = compatTypes[loop];
        switch (classify(style, f, skipMarked)) {
        case CrossingKind::Skipped:
            break;
        case CrossingKind::Regular:
            if (ignoreMiddle && i == middle)
                break;
            // With no exclusion open, a regular crossing toggles inside and closes a span from
            // prev on the way out. Under an open exclusion it is only added to hidden, yet it
            // still toggles inside and moves prev.
            if (inside && openExclusions.empty())
                spans.emplace_back(prev, c);
            else if (hidden && !openExclusions.empty())
                hidden->push_back(c);
            inside = !inside;
            prev = c;
            break;
        case CrossingKind::Exclusion: {
            // An exclusion loop opens on its first crossing and closes on its next, and removal
            // swaps with the back. Example: regular A, exclusion at B, the same exclusion at C,
            // then regular D give spans (A,B) and (C,D).
            auto it = std::find(openExclusions.begin(), openExclusions.end(), loop);
            if (it != openExclusions.end()) {
                *it = openExclusions.back();
                openExclusions.pop_back();
                if (openExclusions.empty())
                    prev = c;
            } else {
                const bool wasEmpty = openExclusions.empty();
                openExclusions.push_back(loop);
                if (wasEmpty && inside)
                    spans.emplace_back(prev, c);
            }
            break;
        }
        }
    }
}

} // namespace mervik::geometry
