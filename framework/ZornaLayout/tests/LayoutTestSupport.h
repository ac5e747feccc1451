#pragma once

#include "ZornaLayoutPageBase.h"
#include "ZornaLayoutWindowBase.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

class QBoxLayout;
class ZornaLayoutOverlayContainer;
class ZornaLayoutWindowController;

namespace layouttest {

// The maximum size of a widget without a limit.
inline const QSize kUnlimited(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

// A page whose role slots sit side by side in a horizontal layout, in role order.
class SlotPage : public ZornaLayoutPageBase
{
    Q_OBJECT

public:
    SlotPage(const QString& pageId, const QStringList& roleIds, QWidget* parent = nullptr);
    using ZornaLayoutPageBase::notifySlotsMoved;
    using ZornaLayoutPageBase::registerLayout;
    QBoxLayout* slotLayout = nullptr;
};

// A window id no other test uses.
QString uniqueId(const QString& prefix);

// A solid-coloured plain widget of the given size (no layout, so its preferred size is its size).
QWidget* coloredWidget(const QColor& color, const QSize& size, QWidget* parent = nullptr);

// The overlay container that holds content, or null.
ZornaLayoutOverlayContainer* overlayOf(QWidget* content);

// A widget's rectangle in global coordinates (its top-level geometry for a window).
QRect globalRectOf(const QWidget* widget);

// Registers a new window base of the given geometry under a fresh id, with a "slots" page factory.
// The window is deleted by the caller (or by closing it).
struct TestWindow
{
    ZornaLayoutWindowBase* window = nullptr;
    ZornaLayoutWindowController* controller = nullptr;
    QString id;
};
TestWindow registerTestWindow(const QRect& geometry = QRect(200, 150, 800, 600));

// Shows the window and waits until it is exposed and the queued overlay placements have run.
bool showAndSettle(QWidget* window);

// Collects the Qt warnings and critical messages while it lives.
class MessageCatcher
{
public:
    MessageCatcher();
    ~MessageCatcher();
    bool contains(const QString& text) const;
    QStringList messages;
};

} // namespace layouttest
