#pragma once

#include <TarsilonUiContribution.h>

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QBoxLayout;
class QHBoxLayout;
class QLabel;

struct CanvasBottomItemEntry
{
    QString stableId;
    int order = 0;
    QPointer<QWidget> widget;
    int zone = TarsilonUiContribution::CanvasStatusLeft;
    QMetaObject::Connection destroyedConnection;
};

// The items other modules placed into the canvas status bar, keyed by their stable ids. It never owns a
// widget: a destroyed widget is forgotten, an unregistered one and every one still placed when the bar goes
// away is handed back without parent.
class CanvasBottomItemRegistry
{
public:
    CanvasBottomItemRegistry(QWidget* host, QBoxLayout* leftLayout, QBoxLayout* rightLayout);
    ~CanvasBottomItemRegistry();

    TarsilonUiContribution::OperationResult registerItem(const TarsilonUiContribution::CanvasBottomItemRegistration& r);
    TarsilonUiContribution::OperationResult updateItem(const TarsilonUiContribution::CanvasBottomItemUpdate& u);
    TarsilonUiContribution::OperationResult unregisterItem(const QString& stableId);

    // Rebuilds both areas from the sorted entries.
    bool relayout();
    // Placement order: order ascending, then stable id (case-sensitive).
    QList<CanvasBottomItemEntry> sortedEntries() const;

private:
    bool isReady() const;
    QBoxLayout* layoutForZone(int zone) const;
    void takeOutOfLayouts(QWidget* widget);
    void removeDestroyed(const QString& stableId);

    QPointer<QWidget> host;
    QBoxLayout* leftLayout = nullptr;
    QBoxLayout* rightLayout = nullptr;
    QHash<QString, CanvasBottomItemEntry> entries;
};

// The thin bar along the bottom of the canvas page: a left and a right area for contributed widgets, the
// loaded data's coordinate system at the far right, and a one-device-pixel line along its top edge in the
// theme's divider colour.
class TarsilonCanvasStatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit TarsilonCanvasStatusBar(QWidget* parent = nullptr);
    ~TarsilonCanvasStatusBar() override;

    CanvasBottomItemRegistry* registry() const { return itemRegistry.get(); }
    QSize sizeHint() const override;

    // The coordinate system of the last loaded data, trimmed; blank shows "Not Loaded".
    void setCoordinateSystem(const QString& name);
    QString coordinateSystemText() const;

    static constexpr int BarHeight = 36;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateCoordinateSystemText();

    QHBoxLayout* leftLayout = nullptr;
    QHBoxLayout* rightLayout = nullptr;
    QLabel* coordinateSystemLabel = nullptr;
    QString coordinateSystem;
    std::unique_ptr<CanvasBottomItemRegistry> itemRegistry;
};
