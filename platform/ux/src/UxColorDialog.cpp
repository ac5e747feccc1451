/*
 * Wraps QColorDialog as the Qt-drawn dialog with the alpha channel off by default, and moves
 * custom colours between a list and QColorDialog's shared slots. setCustomColors packs valid
 * colours into the first slots and resets the rest to white; getCustomColors reads them back and
 * drops white slots, so a white custom colour is not returned.
 */
#include <UxWidgets/UxColorDialog.h>

// QColorDialog keeps its custom colours in process-wide slots; white marks an unused one.
UxColorDialog::UxColorDialog(const QColor& initial, QWidget* parent)
    : QColorDialog(parent)
{
    setOption(QColorDialog::DontUseNativeDialog, true);
    setOption(QColorDialog::ShowAlphaChannel, false);
    // An invalid initial colour keeps QColorDialog's own starting colour.
    if (initial.isValid())
        setCurrentColor(initial);
}

UxColorDialog::~UxColorDialog() = default;

void UxColorDialog::setAlphaEnabled(bool enabled)
{
    setOption(QColorDialog::ShowAlphaChannel, enabled);
}

bool UxColorDialog::isAlphaEnabled() const
{
    return testOption(QColorDialog::ShowAlphaChannel);
}

void UxColorDialog::setCustomColors(const QList<QColor>& colors)
{
    int slot = 0;
    for (const QColor& c : colors) {
        if (slot >= MaxCustomColorCount || slot >= QColorDialog::customCount())
            break;
        // Invalid colours use no slot, so {red, invalid, blue} fills slots 0 and 1.
        if (c.isValid())
            QColorDialog::setCustomColor(slot++, c);
    }
    // Resetting the remaining slots to white clears colours left from an earlier call.
    for (; slot < QColorDialog::customCount(); ++slot)
        QColorDialog::setCustomColor(slot, QColor(Qt::white));
}

QList<QColor> UxColorDialog::getCustomColors() const
{
    QList<QColor> colors;
    // Only slots below both the class limit and QColorDialog's own count are read.
    const int count = qMin(MaxCustomColorCount, QColorDialog::customCount());
    for (int slot = 0; slot < count; ++slot) {
        const QColor c = QColorDialog::customColor(slot);
        if (c.isValid() && c != QColor(Qt::white))
            colors.append(c);
    }
    return colors;
}

QColor UxColorDialog::getSelectedColor() const
{
    return selectedColor();
}

#include "UxWidgets/moc_UxColorDialog.cpp"
