#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

// Where a floating overlay sits over a window, and the (not yet loaded) description of a whole layout.

enum class ZornaLayoutHorizontal : int { Left = 0, Right = 1, Center = 2 };
enum class ZornaLayoutVertical : int { Top = 0, Bottom = 1, Center = 2 };

enum class ZornaLayoutAlignment : int {
    TopLeft = 0,
    TopCenter = 1,
    TopRight = 2,
    CenterLeft = 3,
    Center = 4,
    CenterRight = 5,
    BottomLeft = 6,
    BottomCenter = 7,
    BottomRight = 8,
};

enum class ZornaLayoutOverlayDisplayMode : int {
    Embedded = 0,   // a frameless child widget of the host window
    ToolWindow = 1, // a frameless tool window over the host window
};

struct ZornaLayoutAnchor
{
    bool draggable = false;
    // A drag starts only on the content's background, not on a child control under the pointer.
    bool dragByBackgroundOnly = false;
    // The widgets the overlay is placed against: the first visible one counts.
    QList<QPointer<QWidget>> relativeWidgets;
    ZornaLayoutHorizontal horizontal = ZornaLayoutHorizontal::Left;
    ZornaLayoutVertical vertical = ZornaLayoutVertical::Top;
    int offsetX = 0;
    int offsetY = 0;

    ZornaLayoutAnchor() = default;
    ZornaLayoutAnchor(ZornaLayoutHorizontal horizontal, ZornaLayoutVertical vertical, int offsetX, int offsetY,
                      const QList<QWidget*>& relativeWidgets = {});
    ZornaLayoutAnchor(ZornaLayoutAlignment alignment, int offsetX, int offsetY,
                      const QList<QWidget*>& relativeWidgets = {});

    // Sets horizontal and vertical from a nine-way alignment; unknown values change nothing.
    void applyPreset(ZornaLayoutAlignment alignment);

    bool operator==(const ZornaLayoutAnchor& other) const;
    bool operator!=(const ZornaLayoutAnchor& other) const { return !(*this == other); }
};

struct ZornaLayoutOverlayConfig
{
    ZornaLayoutAnchor anchor;
    ZornaLayoutOverlayDisplayMode displayMode = ZornaLayoutOverlayDisplayMode::ToolWindow;

    ZornaLayoutOverlayConfig() = default;
    ZornaLayoutOverlayConfig(const ZornaLayoutAnchor& anchor, ZornaLayoutOverlayDisplayMode displayMode)
        : anchor(anchor)
        , displayMode(displayMode)
    {
    }
};

struct ZornaLayoutSlotConfig
{
    QString id;
    int value = 5;
};

struct ZornaLayoutPageConfig
{
    QString id;
    QList<ZornaLayoutSlotConfig> pageSlots; // "slots" is a Qt keyword
};

struct ZornaLayoutModeConfig
{
    QString id;
    QMap<QString, QString> stringMap;
    QMap<QString, bool> flagMap;
    QMap<QString, ZornaLayoutOverlayConfig> overlays;
};

struct ZornaLayoutConfig
{
    QList<ZornaLayoutPageConfig> pages;
    QMap<QString, ZornaLayoutModeConfig> modes;
};
