/*
 * Helpers for label colours, elided text and flyout content. setSystemColor stores the colour id
 * as a dynamic property on the label, so the single theme-change handler always reads the latest
 * id, and it connects that handler only on the first call for a label.
 */
#include "VespiraLabelStyle.h"

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxTheme.h>

#include <QFontMetrics>
#include <QVBoxLayout>
#include <QPointer>
#include <QVariant>

namespace VespiraLabelStyle {

namespace {
const char* const kColorProperty = "vespiraSystemColor";
} // namespace

void setSystemColor(UxLabel* label, int colorId)
{
    if (!label)
        return;
    // A valid property marks a label that is already connected; later calls only change the stored
    // id, so handlers never pile up.
    const bool connected = label->property(kColorProperty).isValid();
    label->setProperty(kColorProperty, colorId);
    label->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(colorId));
    if (connected)
        return;
    QPointer<UxLabel> guarded(label);
    // Using the label as context ends the connection when the label is destroyed; the QPointer
    // test guards the handler as well.
    QObject::connect(UxTheme::getInstance(), &UxTheme::themeChanged, label, [guarded] {
        if (guarded)
            guarded->setTextColor(
                UxTheme::getInstance()->getCurrentModeSystemColor(guarded->property(kColorProperty).toInt()));
    });
}

void setElidedText(QLabel* label, const QString& text, int width)
{
    if (!label)
        return;
    // When `width` covers the whole text, elidedText returns it unchanged, so the comparison below
    // clears the tool tip.
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, qMax(0, width));
    label->setText(shown);
    label->setToolTip(shown != text ? text : QString());
}

QWidget* createFlyoutContent(QWidget* parent, QVBoxLayout** layout)
{
    constexpr int width = 448;
    constexpr int margin = 24;
    auto* content = new QWidget(parent);
    content->setFixedWidth(width);
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setAutoFillBackground(false);
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(margin, margin, margin, margin);
    box->setSpacing(16);
    box->setSizeConstraint(QLayout::SetMinimumSize);
    // The minimum-size constraint replaces the fixed minimum width; the strut keeps the content wide.
    box->addStrut(width - 2 * margin);
    if (layout)
        *layout = box;
    return content;
}

} // namespace VespiraLabelStyle
