/*
 * Holds the navigation guide's two static row tables, one for orbit and one for fly, together with
 * the helpers that size the guide. Each table is a function-local static built on the first call
 * and returned by reference. All texts are left as untranslated source strings through
 * QT_TRANSLATE_NOOP, to be translated later under the context "NavigationGuideAction".
 */
#include "NavigationGuideContent.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <cmath>

const QList<NavigationGuideShortcut>& orbitNavigationShortcuts()
{
    // Rows keep this list order, not the order of the action numbers: AdvanceToPointer (4) comes
    // before Focus (5), and LockViewportTarget (15) before AdjustZoomSensitivity (3).
    static const QList<NavigationGuideShortcut> rows{
        {Rotate, LeftDrag, QT_TRANSLATE_NOOP("NavigationGuideAction", "Drag left button"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Rotate")},
        {Pan, RightOrMiddleDrag, QT_TRANSLATE_NOOP("NavigationGuideAction", "Drag right or middle button"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Pan")},
        {Zoom, Wheel, QT_TRANSLATE_NOOP("NavigationGuideAction", "Scroll wheel"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Zoom")},
        {AdvanceToPointer, AltWheel, QT_TRANSLATE_NOOP("NavigationGuideAction", "Alt + scroll wheel"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Advance to pointer")},
        {Focus, LeftDoubleClick, QT_TRANSLATE_NOOP("NavigationGuideAction", "Double-click left button"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Focus")},
        {LockViewportTarget, LKey, QT_TRANSLATE_NOOP("NavigationGuideAction", "Press L"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Lock / unlock viewport target")},
        {AdjustZoomSensitivity, CtrlWheel, QT_TRANSLATE_NOOP("NavigationGuideAction", "Ctrl + scroll wheel"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Adjust zoom sensitivity")},
        {ReturnHome, SpaceKey, QT_TRANSLATE_NOOP("NavigationGuideAction", "Press Space"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Return home")},
    };
    return rows;
}

const QList<NavigationGuideShortcut>& flyNavigationShortcuts()
{
    // The MoveCamera row has a null inputText and four inputTexts, which replace it. The CtrlWheel
    // glyph appears in both tables with different actions: zoom sensitivity when orbiting,
    // movement speed when flying.
    static const QList<NavigationGuideShortcut> rows{
        {MoveCamera, MoveKeys, nullptr,
         {QT_TRANSLATE_NOOP("NavigationGuideAction", "W or Up: move forward"),
          QT_TRANSLATE_NOOP("NavigationGuideAction", "S or Down: move backward"),
          QT_TRANSLATE_NOOP("NavigationGuideAction", "A or Left: move left"),
          QT_TRANSLATE_NOOP("NavigationGuideAction", "D or Right: move right")},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Move the camera")},
        {ChangeDirection, LeftDrag, QT_TRANSLATE_NOOP("NavigationGuideAction", "Drag left button"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Change direction")},
        {PanView, RightDrag, QT_TRANSLATE_NOOP("NavigationGuideAction", "Drag right button"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Pan the view")},
        {RaiseLower, RaiseLowerKeys, QT_TRANSLATE_NOOP("NavigationGuideAction", "Q: move down / E: move up"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Raise or lower the camera")},
        {MoveFaster, ShiftKey, QT_TRANSLATE_NOOP("NavigationGuideAction", "Hold Shift"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Move faster")},
        {RollView, RollKeys, QT_TRANSLATE_NOOP("NavigationGuideAction", "Z: roll left / C: roll right"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Roll the view")},
        {AdjustMovementSpeed, CtrlWheel, QT_TRANSLATE_NOOP("NavigationGuideAction", "Ctrl + scroll wheel"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Adjust movement speed")},
        {ResetRoll, RKey, QT_TRANSLATE_NOOP("NavigationGuideAction", "Press R"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Reset roll")},
        {ReturnHome, SpaceKey, QT_TRANSLATE_NOOP("NavigationGuideAction", "Press Space"), {},
         QT_TRANSLATE_NOOP("NavigationGuideAction", "Return home")},
    };
    return rows;
}

const char* advanceToPointerHint()
{
    // QT_TRANSLATE_NOOP yields the literal itself, so the caller must translate it in the same
    // context.
    return QT_TRANSLATE_NOOP("NavigationGuideAction",
                             "Move the camera and target toward the pointer together while keeping their distance. "
                             "Useful for passing through occluding geometry.");
}

double navigationGuideScaleForPreset(int preset)
{
    static const double scales[] = {70.0, 80.0, 90.0};
    // The index is clamped before the lookup, so no preset reads outside the array: preset 5 gives
    // index 2 and 90.0, preset -1 gives index 0 and 70.0.
    return scales[qBound(0, preset, 2)];
}

int navigationGuideLength(double x)
{
    // std::round rounds halves away from zero: 2.5 gives 3. Every result below 1 becomes 1: 0.4
    // rounds to 0 and -2.5 to -3, and both then give 1.
    return qMax(1, int(std::round(x)));
}
