#pragma once

// Whether the keyboard focus indicator shows, i.e. whether the user currently works the controls by keyboard.
// It turns on when focus moves by Tab or Shift+Tab and off with any mouse press. UxApplication::init starts
// the tracking; before that, and without a QApplication, the indicator counts as hidden. GUI thread only.
class UxFocusIndicatorHelper
{
public:
    // True while the focused control would draw its keyboard focus frame.
    static bool getFocusIndicatorVisible();
    // The same state under the name some callers use.
    static bool getKeyboardFocusIndicatorActive();

    // Shows the indicator before focus is moved by code on the user's keyboard request, so the control
    // that receives focus draws its focus frame. No-op before install().
    static void requestKeyboardFocusIndicator();

    // Starts the application-wide tracking once; later calls do nothing.
    static void install();
};
