#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;

// A row of round colour swatches: preset colours with tool tips, then the user's custom colours, then an
// add button that opens a UxColorDialog to pick a new custom colour. One swatch is current (ringed).
// Setters never emit; user choices emit currentColorChanged and, when a colour was added,
// customColorsChanged first.
class UxColorChoiceSelector : public QWidget
{
    Q_OBJECT
public:
    explicit UxColorChoiceSelector(QWidget* parent = nullptr);
    ~UxColorChoiceSelector() override;

    // `toolTips` pairs with `colors` by position; missing ones stay empty.
    void setPresetColors(const QList<QColor>& colors, const QStringList& toolTips = {});
    QList<QColor> getPresetColors() const;
    void setCustomColors(const QList<QColor>& colors);
    QList<QColor> getCustomColors() const;
    // Rings the first swatch of that colour (presets first); a colour with no swatch rings none.
    void setCurrentColor(const QColor& color);
    QColor getCurrentColor() const;
    // The parent of the colour dialog; null: this selector's window.
    void setDialogParent(QWidget* parent);
    QWidget* getDialogParent() const;

    // The swatch buttons in display order (presets, then custom colours), and the add button.
    QList<QAbstractButton*> swatchButtons() const;
    QAbstractButton* addButton() const;

signals:
    // `index` counts within the presets or within the custom colours, as `custom` says.
    void currentColorChanged(const QColor& color, int index, bool custom);
    void customColorsChanged(const QList<QColor>& colors);

private:
    void rebuild();
    void onSwatchClicked(int position);
    void onAddClicked();

    QHBoxLayout* m_layout = nullptr;
    QList<QColor> m_presets;
    QStringList m_presetToolTips;
    QList<QColor> m_custom;
    QColor m_current;
    QList<QAbstractButton*> m_swatches;
    QAbstractButton* m_add = nullptr;
    QPointer<QWidget> m_dialogParent;
};
