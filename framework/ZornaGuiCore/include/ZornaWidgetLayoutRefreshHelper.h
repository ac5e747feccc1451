#pragma once

class QWidget;

// Forces a widget tree to recompute its layouts at once (after a screen or pixel-ratio change).
class ZornaWidgetLayoutRefreshHelper
{
public:
    ZornaWidgetLayoutRefreshHelper() = default;
    ZornaWidgetLayoutRefreshHelper(const ZornaWidgetLayoutRefreshHelper&) = default;
    ZornaWidgetLayoutRefreshHelper& operator=(const ZornaWidgetLayoutRefreshHelper&) { return *this; }
    ZornaWidgetLayoutRefreshHelper& operator=(ZornaWidgetLayoutRefreshHelper&&) noexcept { return *this; }

    static void refreshWidgetLayoutTree(QWidget* widget);
};
