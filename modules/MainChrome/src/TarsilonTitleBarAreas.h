#pragma once

#include <TarsilonUiContribution.h>

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class UxMenuBar;
class UxSeparator;

struct TitleBarLeftItem
{
    QWidget* widget = nullptr;
    QWidget* separatorSlot = nullptr;
    UxSeparator* separator = nullptr;
    bool separatorVisible = false;
    int order = 0;
    int sequence = 0;
    QMetaObject::Connection destroyedConnection;
};

// The left slot of the main window's title bar: a boundary line, the menu bar (order 100) and the widgets
// other modules add beside it, ordered by order value and insertion. Every item after the first is preceded
// by a 16 px slot, with a line only when the item asked for a separator.
class TarsilonTitleBarLeftArea : public QWidget
{
    Q_OBJECT
public:
    explicit TarsilonTitleBarLeftArea(QWidget* parent = nullptr);
    ~TarsilonTitleBarLeftArea() override;

    UxMenuBar* menuBar() const { return bar; }
    // Places a widget, or moves one already placed to its new order and separator flag. Null is ignored.
    void addWidget(QWidget* widget, int order, bool separator);

    static constexpr int MenuBarOrder = 100;

private:
    QWidget* createSeparatorSlot(UxSeparator** separator);
    void relayout();
    void removeDestroyed(QObject* object);

    QHBoxLayout* rootLayout = nullptr;
    QWidget* container = nullptr;
    QHBoxLayout* containerLayout = nullptr;
    UxMenuBar* bar = nullptr;
    QList<TitleBarLeftItem*> items;
    int nextSequence = 0;
};

struct TitleBarRightEntry
{
    QString key;
    int order = 0;
    QString stableId;
    QPointer<QWidget> widget;
    QPointer<QWidget> leadingGap;
    QMetaObject::Connection destroyedConnection;
};

// The right slot of the title bar, beside the window's own buttons: widgets other modules register by stable
// id, ordered by order value and id, with a 16 px gap between visible items and a boundary line towards the
// window buttons. The area hides itself while none of its items is visible; the window's own title-bar
// buttons can never be registered.
class TarsilonTitleBarRightArea : public QWidget
{
    Q_OBJECT
public:
    explicit TarsilonTitleBarRightArea(const QList<QWidget*>& reservedWidgets, QWidget* parent = nullptr);
    ~TarsilonTitleBarRightArea() override;

    TarsilonUiContribution::OperationResult registerItem(const TarsilonUiContribution::TitleBarRightItemRegistration& r);
    TarsilonUiContribution::OperationResult updateItem(const TarsilonUiContribution::TitleBarRightItemUpdate& u);
    TarsilonUiContribution::OperationResult unregisterItem(const QString& stableId);

    static bool isValidStableId(const QString& stableId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<TitleBarRightEntry> sortedEntries() const;
    bool relayout();
    void deleteGap(QWidget* gap);
    void removeDestroyed(const QString& key);
    bool isReserved(QWidget* widget) const;

    QHBoxLayout* rootLayout = nullptr;
    QWidget* container = nullptr;
    QHBoxLayout* containerLayout = nullptr;
    QHash<QString, TitleBarRightEntry> entries;
    QList<QPointer<QWidget>> reservedWidgets;
};
