/*
 * Cuts text longer than kMaxLength to at most that length, ending in an ellipsis, without
 * splitting a surrogate pair.
 */
#include "TarsilonOutsideText.h"

namespace TarsilonOutsideText {

QString capped(const QString& text)
{
    if (text.size() <= kMaxLength)
        return text;
    int kept = kMaxLength - 1;
    if (text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.left(kept) + QChar(0x2026);
}

} // namespace TarsilonOutsideText
