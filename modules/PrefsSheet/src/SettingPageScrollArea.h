#pragma once

#include <UxWidgets/UxScrollArea.h>

// The scroll area that wraps each page inside the settings panel's page stack. No behaviour of its own
// beyond opening the viewport margins to its owner.
class SettingPageScrollArea : public UxScrollArea
{
    Q_OBJECT
public:
    explicit SettingPageScrollArea(QWidget* parent = nullptr)
        : UxScrollArea(parent)
    {
    }
    void setPageViewportMargins(int left, int top, int right, int bottom)
    {
        setViewportMargins(left, top, right, bottom);
    }
};
