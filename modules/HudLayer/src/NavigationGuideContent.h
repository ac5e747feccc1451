#pragma once

#include <QList>

// What an input of the navigation guide does; the speed readout uses the same numbers.
enum NavigationGuideActionId : int {
    Rotate = 0,
    Pan = 1,
    Zoom = 2,
    AdjustZoomSensitivity = 3,
    AdvanceToPointer = 4,
    Focus = 5,
    ReturnHome = 6,
    MoveCamera = 7,
    RaiseLower = 8,
    ChangeDirection = 9,
    PanView = 10,
    MoveFaster = 11,
    RollView = 12,
    ResetRoll = 13,
    AdjustMovementSpeed = 14,
    LockViewportTarget = 15,
};

// The picture of an input, drawn by NavigationGuideInputGlyphWidget.
enum NavigationGuideInputGlyph : int {
    LeftDrag = 0,
    RightOrMiddleDrag = 1,
    Wheel = 2,
    AltWheel = 3,
    LeftDoubleClick = 4,
    SpaceKey = 5,
    MoveKeys = 6,
    RaiseLowerKeys = 7,
    RightDrag = 8,
    ShiftKey = 9,
    RollKeys = 10,
    RKey = 11,
    CtrlWheel = 12,
    LKey = 13,
};

// One row of a guide table. Texts are untranslated sources (context "NavigationGuideAction");
// `inputTexts`, when not empty, replaces `inputText`.
struct NavigationGuideShortcut
{
    NavigationGuideActionId action = Rotate;
    NavigationGuideInputGlyph glyph = LeftDrag;
    const char* inputText = nullptr;
    QList<const char*> inputTexts;
    const char* actionText = nullptr;
};

// The orbit table (8 rows) and the fly table (9 rows), built once.
const QList<NavigationGuideShortcut>& orbitNavigationShortcuts();
const QList<NavigationGuideShortcut>& flyNavigationShortcuts();
// The explanation of the AdvanceToPointer row's hint button (untranslated).
const char* advanceToPointerHint();

// Guide scale in percent of a size preset (0 small, 1 medium, 2 large; others clamped): 70, 80, 90.
double navigationGuideScaleForPreset(int preset);
// A length of the guide: x rounded half away from zero, at least 1.
int navigationGuideLength(double x);
