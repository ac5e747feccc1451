#pragma once

#include <cstddef>

namespace tarsilon::setup {

// One compiled-in setup text: the source text and its translation, both UTF-8.
struct SetupTextRow
{
    const char* source;
    const char* translation;
};

extern const SetupTextRow kChineseRows[];
extern const std::size_t kChineseRowCount;
extern const SetupTextRow kEnglishRows[];
extern const std::size_t kEnglishRowCount;

} // namespace tarsilon::setup
