#pragma once

#include <UxWidgets/UxDelegateBase.h>
#include <UxWidgets/UxInlineActionButtonHelper.h>

#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QVariant>

class QStandardItem;

// One button of a UxIconButtonDelegate cell.
struct UxIconButtonAction {
    QIcon icon;
    QString text;    // the accessible text, and the tool tip when `toolTip` is empty
    QString toolTip;
    bool enabled = true;
    QVariant data;   // reported by iconButtonClicked
};
Q_DECLARE_METATYPE(UxIconButtonAction)
Q_DECLARE_METATYPE(QList<UxIconButtonAction>)
Q_DECLARE_METATYPE(UxDelegateIconButtonData)
Q_DECLARE_METATYPE(QList<UxDelegateIconButtonData>)

// Paints a row of icon buttons in a cell, from the actions stored on the item (setIconDataToItem), and
// reports a click on an enabled one. Density 0: 32 px buttons, 1: 24 px. Reveal policy 0: always shown,
// 1: shown on the hovered, selected or current row only (hidden buttons do not react).
// A cell may instead carry labelled buttons (UxDelegateIconButtonData): icon and short label, laid out and
// painted by UxInlineActionButtonHelper at the density of the data's mode field (3: the small row buttons);
// clicks then report the button's index in that list and its data.
class UxIconButtonDelegate : public UxDelegateBase
{
    Q_OBJECT
public:
    static constexpr int ActionsRole = Qt::UserRole + 2100;

    explicit UxIconButtonDelegate(QObject* parent = nullptr);
    ~UxIconButtonDelegate() override;

    static void setIconDataToItem(QStandardItem* item, const QList<UxIconButtonAction>& actions,
                                  Qt::Alignment alignment = Qt::AlignCenter);
    static QList<UxIconButtonAction> iconDataOf(const QModelIndex& index);

    static constexpr int LabelledButtonsRole = Qt::UserRole + 2101;
    // Stores labelled buttons on `item` (replacing any icon actions); hidden ones take no room.
    static void setIconDataToItem(QStandardItem* item, const QList<UxDelegateIconButtonData>& buttons,
                                  Qt::Alignment alignment);
    static QList<UxDelegateIconButtonData> labelledDataOf(const QModelIndex& index);

    void setDensity(int density);
    int getDensity() const;
    void setRevealPolicy(int policy);
    int getRevealPolicy() const;

    // The width a cell needs for the buttons of `index` with a spacing at both ends; 0 without buttons.
    int getActionGroupRequiredWidth(const QModelIndex& index) const;
    // The button rectangles of a cell, in the cell's coordinates system of `option.rect`.
    QList<QRect> buttonRects(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The button under `pos` (viewport coordinates), -1 for none.
    int buttonAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString itemToolTip(const QModelIndex& index, const QPoint& pos, const QStyleOptionViewItem& option) const override;

signals:
    void iconButtonClicked(const QModelIndex& index, int button, const QVariant& data);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    bool revealed(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Layouts of the labelled buttons of `index` inside `option.rect` (empty without labelled buttons).
    QList<UxInlineActionButtonHelper::ButtonLayout> labelledLayouts(const QStyleOptionViewItem& option,
                                                                    const QModelIndex& index) const;
    static int labelledDensity(const QList<UxDelegateIconButtonData>& buttons);
    int buttonSize() const { return m_density == 0 ? 32 : 24; }

    int m_density = 0;
    int m_revealPolicy = 0;
    QPersistentModelIndex m_pressed;
    int m_pressedButton = -1;
};
