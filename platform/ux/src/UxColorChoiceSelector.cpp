/*
 * A row of round colour swatches: the preset colours, then up to
 * UxColorDialog::MaxCustomColorCount custom colours, then an add button and a stretch. rebuild
 * deletes and recreates every swatch whenever either list changes, and then re-applies the current
 * colour. setCurrentColor checks at most one swatch, the first whose RGB matches. A swatch click
 * emits currentColorChanged with the index inside its group and a custom flag. The add button
 * opens UxColorDialog; an accepted colour is merged into the custom list, which may emit
 * customColorsChanged, and then becomes current.
 */
#include <UxWidgets/UxColorChoiceSelector.h>
#include <UxWidgets/UxColorDialog.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxTheme.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr int kSwatch = 32;
constexpr int kAddGlyph = 0xE710;

class ColorSwatch : public QAbstractButton
{
public:
    ColorSwatch(const QColor& color, QWidget* parent)
        : QAbstractButton(parent)
        , m_color(color)
    {
        setFixedSize(kSwatch, kSwatch);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setObjectName(QStringLiteral("uxColorSwatch"));
        // The accessible name is the colour in upper-case hex, such as "#3A7BD5".
        setAccessibleName(color.name(QColor::HexRgb).toUpper());
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const UxTheme* t = UxTheme::getInstance();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        // The checked state draws a 2 px ring just inside the bounds; the fill is then inset
        // further so a gap separates the two.
        if (isChecked()) {
            p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::TextNormalRestColor), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r);
        }
        // Insets: 5 when checked, leaving room for the ring; 2 on hover, so the fill grows; 3 at
        // rest.
        const qreal inset = isChecked() ? 5 : (underMouse() ? 2 : 3);
        p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::ControlStrokeRestColor), 1));
        p.setBrush(m_color);
        p.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
    }

private:
    QColor m_color;
};

class AddSwatch : public QAbstractButton
{
public:
    explicit AddSwatch(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(kSwatch, kSwatch);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setObjectName(QStringLiteral("uxColorAddButton"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const UxTheme* t = UxTheme::getInstance();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::ControlStrokeStrongColor), 1, Qt::DashLine));
        p.setBrush(underMouse() ? t->getCurrentModeSystemColor(UxTheme::SubtleFillHoverColor) : Qt::transparent);
        p.drawEllipse(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5));
        QPixmap glyph = UxIcon::getFluentIcon(kAddGlyph, 12, 12, 12).pixmap(12, 12);
        QPainter tint(&glyph);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn recolours the glyph to the normal text colour while keeping its shape.
        tint.fillRect(glyph.rect(), t->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
        tint.end();
        p.drawPixmap((width() - 12) / 2, (height() - 12) / 2, glyph);
    }
};

bool sameRgb(const QColor& a, const QColor& b)
{
    // Compares RGB only, ignoring alpha; an invalid colour never matches.
    return a.isValid() && b.isValid() && a.rgb() == b.rgb();
}
} // namespace

UxColorChoiceSelector::UxColorChoiceSelector(QWidget* parent)
    : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    m_add = new AddSwatch(this);
    m_add->setToolTip(tr("Custom Color"));
    connect(m_add, &QAbstractButton::clicked, this, &UxColorChoiceSelector::onAddClicked);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
    // Called even with empty lists, so the add button and stretch are placed in the layout.
    rebuild();
}

UxColorChoiceSelector::~UxColorChoiceSelector() = default;

void UxColorChoiceSelector::setPresetColors(const QList<QColor>& colors, const QStringList& toolTips)
{
    m_presets = colors;
    m_presetToolTips = toolTips;
    rebuild();
}

QList<QColor> UxColorChoiceSelector::getPresetColors() const
{
    return m_presets;
}

void UxColorChoiceSelector::setCustomColors(const QList<QColor>& colors)
{
    QList<QColor> valid;
    for (const QColor& c : colors)
        if (c.isValid() && valid.size() < UxColorDialog::MaxCustomColorCount)
            valid.append(c);
    // An unchanged list skips rebuild, so the swatch widgets and their check states stay.
    if (valid == m_custom)
        return;
    m_custom = valid;
    rebuild();
}

QList<QColor> UxColorChoiceSelector::getCustomColors() const
{
    return m_custom;
}

void UxColorChoiceSelector::setCurrentColor(const QColor& color)
{
    m_current = color;
    // Once one swatch is checked, later duplicates stay unchecked. Nothing is emitted here.
    bool ringed = false;
    for (QAbstractButton* b : qAsConst(m_swatches)) {
        const bool on = !ringed && sameRgb(static_cast<ColorSwatch*>(b)->color(), color);
        ringed = ringed || on;
        b->setChecked(on);
    }
}

QColor UxColorChoiceSelector::getCurrentColor() const
{
    return m_current;
}

void UxColorChoiceSelector::setDialogParent(QWidget* parent)
{
    m_dialogParent = parent;
}

QWidget* UxColorChoiceSelector::getDialogParent() const
{
    return m_dialogParent.data();
}

QList<QAbstractButton*> UxColorChoiceSelector::swatchButtons() const
{
    return m_swatches;
}

QAbstractButton* UxColorChoiceSelector::addButton() const
{
    return m_add;
}

void UxColorChoiceSelector::rebuild()
{
    // Deleting the layout items also removes spacers and the stretch; deleting a widget item does
    // not delete m_add, which is added back below.
    qDeleteAll(m_swatches);
    m_swatches.clear();
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    const QList<QColor> all = m_presets + m_custom;
    for (int i = 0; i < all.size(); ++i) {
        auto* swatch = new ColorSwatch(all.at(i), this);
        // Preset tool tips are matched by index; a preset with no tool tip entry gets empty tool
        // tip text. Custom swatches show their hex value instead.
        if (i < m_presets.size())
            swatch->setToolTip(m_presetToolTips.value(i));
        else
            swatch->setToolTip(all.at(i).name(QColor::HexRgb).toUpper());
        // Capturing i is enough, since every change to either list rebuilds the swatches with
        // fresh indices.
        connect(swatch, &QAbstractButton::clicked, this, [this, i] { onSwatchClicked(i); });
        m_layout->addWidget(swatch);
        m_swatches.append(swatch);
        // Example: with 3 presets and 2 custom colours, an 8 px gap follows swatch 2. There is no
        // gap when no custom colours exist.
        if (i + 1 == m_presets.size() && !m_custom.isEmpty())
            m_layout->addSpacing(8);
    }
    m_layout->addWidget(m_add);
    m_layout->addStretch(1);
    // Re-checks the swatch that matches the current colour among the new widgets.
    setCurrentColor(m_current);
}

void UxColorChoiceSelector::onSwatchClicked(int position)
{
    const QColor color = static_cast<ColorSwatch*>(m_swatches.at(position))->color();
    setCurrentColor(color);
    const bool custom = position >= m_presets.size();
    // Example: with 4 presets, clicking position 5 emits index 1 with custom set to true.
    emit currentColorChanged(color, custom ? position - m_presets.size() : position, custom);
}

void UxColorChoiceSelector::onAddClicked()
{
    // Modal on the set dialog parent, or on this widget's window when none is set or it has been
    // deleted.
    UxColorDialog dialog(m_current, m_dialogParent ? m_dialogParent.data() : window());
    dialog.setAlphaEnabled(false);
    dialog.setCustomColors(m_custom);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (!accepted || !dialog.getSelectedColor().isValid()) {
        // A cancelled or invalid choice leaves the current colour as it was and emits nothing.
        setCurrentColor(m_current);
        return;
    }
    QColor chosen = dialog.getSelectedColor();
    // Forced opaque, since swatches compare and show RGB only.
    chosen.setAlpha(255);
    QList<QColor> custom = m_custom;
    // Appends the dialog's custom colours that are not already present, using QColor equality,
    // which includes alpha.
    for (const QColor& c : dialog.getCustomColors())
        if (!custom.contains(c))
            custom.append(c);
    int index = -1;
    // The last RGB match wins. A chosen colour not yet present is prepended at index 0.
    for (int i = 0; i < custom.size(); ++i)
        if (sameRgb(custom.at(i), chosen))
            index = i;
    if (index < 0) {
        custom.prepend(chosen);
        index = 0;
    }
    // Trimming from the end drops the last-listed colours first, so a colour just prepended at 0
    // stays.
    while (custom.size() > UxColorDialog::MaxCustomColorCount)
        custom.removeLast();
    // Rebuild and customColorsChanged happen only when the list really changed.
    if (custom != m_custom) {
        m_custom = custom;
        rebuild();
        emit customColorsChanged(m_custom);
    }
    setCurrentColor(chosen);
    // Always reported as a custom colour, even when its RGB also matches a preset.
    emit currentColorChanged(chosen, index, true);
}

#include "UxWidgets/moc_UxColorChoiceSelector.cpp"
