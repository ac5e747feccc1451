/*
 * Builds anchors that keep their relative widgets behind QPointer, so a deleted widget turns into
 * null instead of a dangling pointer. An alignment preset can pick the horizontal and vertical
 * sides from a 3x3 grid. Equality compares every field, with relative widgets matched by the
 * object each pointer currently points at.
 */
#include "ZornaLayoutTypes.h"

namespace {

// Keeps order and any null entries, so positions match the caller's list.
QList<QPointer<QWidget>> guarded(const QList<QWidget*>& widgets)
{
    QList<QPointer<QWidget>> result;
    result.reserve(widgets.size());
    for (QWidget* widget : widgets)
        result.append(QPointer<QWidget>(widget));
    return result;
}

} // namespace

ZornaLayoutAnchor::ZornaLayoutAnchor(ZornaLayoutHorizontal horizontal, ZornaLayoutVertical vertical, int offsetX,
                                     int offsetY, const QList<QWidget*>& relativeWidgets)
    : relativeWidgets(guarded(relativeWidgets))
    , horizontal(horizontal)
    , vertical(vertical)
    , offsetX(offsetX)
    , offsetY(offsetY)
{
}

ZornaLayoutAnchor::ZornaLayoutAnchor(ZornaLayoutAlignment alignment, int offsetX, int offsetY,
                                     const QList<QWidget*>& relativeWidgets)
    : relativeWidgets(guarded(relativeWidgets))
    , offsetX(offsetX)
    , offsetY(offsetY)
{
    applyPreset(alignment);
}

void ZornaLayoutAnchor::applyPreset(ZornaLayoutAlignment alignment)
{
    const int value = static_cast<int>(alignment);
    // Out-of-range values leave horizontal and vertical as they were.
    if (value < 0 || value > 8)
        return;
    static const ZornaLayoutHorizontal columns[] = {ZornaLayoutHorizontal::Left, ZornaLayoutHorizontal::Center,
                                                    ZornaLayoutHorizontal::Right};
    static const ZornaLayoutVertical rows[] = {ZornaLayoutVertical::Top, ZornaLayoutVertical::Center,
                                               ZornaLayoutVertical::Bottom};
    // Values run row by row: 5 gives column 5 % 3 = 2 (Right) and row 5 / 3 = 1 (Center).
    horizontal = columns[value % 3];
    vertical = rows[value / 3];
}

bool ZornaLayoutAnchor::operator==(const ZornaLayoutAnchor& other) const
{
    if (draggable != other.draggable || dragByBackgroundOnly != other.dragByBackgroundOnly
        || relativeWidgets.size() != other.relativeWidgets.size())
        return false;
    // The lists are compared in order, so the same widgets in another order are not equal. Two
    // dead pointers compare equal because both are null.
    for (int i = 0; i < relativeWidgets.size(); ++i) {
        if (relativeWidgets.at(i).data() != other.relativeWidgets.at(i).data())
            return false;
    }
    return horizontal == other.horizontal && vertical == other.vertical && offsetX == other.offsetX
        && offsetY == other.offsetY;
}
