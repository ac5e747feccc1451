/*
 * A tabbed container: a row of checkable selector tabs sits above an optional content header and a
 * stacked widget with one page per tab. addSelector appends to m_selectors and to the stack
 * together, so a tab's list index is also its page index. select is the one path that checks
 * exactly one tab, switches the page and emits clicked and currentChanged. A rounded card is
 * painted behind everything unless subtle is set.
 */
#include <UxWidgets/UxSelectorWidget.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// One selector: its text, hover fill and, when checked, an accent bar under the text.
class UxSelectorTab : public QAbstractButton
{
public:
    // Fixed size from sizeHint and StrongFocus, so each tab is its own focus stop.
    explicit UxSelectorTab(const QString& text, QWidget* parent) : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setAttribute(Qt::WA_Hover);
        setFont(UxTypography::getFont(UxTextStyleBody));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::StrongFocus);
    }

    // Count shown in a red pill after the text; 0 hides the pill. Set through setSelectorBadge,
    // which never stores a negative value.
    int badge = 0;

    // Counts above 99 are capped as "99+".
    static QString badgeText(int count) { return count > 99 ? QStringLiteral("99+") : QString::number(count); }

    // The pill starts 6px after the text, is 16px tall and at least 16px wide (text plus 10
    // otherwise). It is centred in the height above the 4px bottom strip kept for the accent bar.
    // For a 36px tab its top is (36-4-16)/2 = 8.
    QRectF badgeRect(qreal textRight) const
    {
        const QFont font = UxTypography::getFont(UxTextStyleCaption);
        const qreal w = qMax<qreal>(16, QFontMetricsF(font).horizontalAdvance(badgeText(badge)) + 10);
        return QRectF(textRight + 6, (height() - 4 - 16) / 2.0, w, 16);
    }

    // Measures the larger of the normal and the strong font, so a tab does not change width when
    // checking switches it to bold.
    qreal textWidth() const
    {
        QFont strong = UxTypography::getFont(UxTextStyleBodyStrong);
        return qMax(QFontMetricsF(font()).horizontalAdvance(text()), QFontMetricsF(strong).horizontalAdvance(text()));
    }

    QSize sizeHint() const override
    {
        // 12px padding on each side. badgeRect(0) is used only for its width, which is added with
        // the 6px gap.
        int w = qCeil(textWidth()) + 24;
        if (badge > 0)
            w += qCeil(badgeRect(0).width()) + 6;
        return QSize(w, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        UxTheme* t = UxTheme::getInstance();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->getCurrentModeSystemColor(isDown() ? UxTheme::SubtleFillPressColor
                                                             : UxTheme::SubtleFillHoverColor));
            // The hover fill stops 4px above the bottom, leaving the strip where the checked bar
            // is drawn.
            p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -4), 4, 4);
        }
        p.setFont(isChecked() ? UxTypography::getFont(UxTextStyleBodyStrong) : font());
        p.setPen(t->getCurrentModeSystemColor(isChecked() ? UxTheme::TextNormalRestColor
                                                          : UxTheme::TextNormalSecondaryColor));
        if (badge > 0) {
            // With a badge the text is left-aligned from x=12 so the pill can follow it. Without
            // one it is centred above the bottom strip.
            const QRectF textRect(12, 0, textWidth(), height() - 4);
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
            const QRectF pill = badgeRect(textRect.right());
            p.setPen(Qt::NoPen);
            p.setBrush(t->getCurrentModeSystemColor(UxTheme::InfoBadgeRedBackground));
            p.drawRoundedRect(pill, 8, 8);
            p.setFont(UxTypography::getFont(UxTextStyleCaption));
            p.setPen(t->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor));
            p.drawText(pill, Qt::AlignCenter, badgeText(badge));
        } else {
            p.drawText(rect().adjusted(0, 0, 0, -4), Qt::AlignCenter, text());
        }
        if (isChecked()) {
            // The bar is at most 24px wide and shrinks to width-16 for tabs narrower than 40px. It
            // fills the bottom 3px.
            const qreal barWidth = qMin<qreal>(width() - 16, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(t->getCurrentModeSystemColor(UxTheme::AccentRestColor));
            p.drawRoundedRect(QRectF((width() - barWidth) / 2.0, height() - 3, barWidth, 3), 1.5, 1.5);
        }
        if (hasFocus()) {
            p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::FocusStrokeOuterColor), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }
};

} // namespace

UxSelectorWidget::UxSelectorWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_selectorRow = new QHBoxLayout;
    m_selectorRow->setContentsMargins(0, 0, 0, 0);
    m_selectorRow->setSpacing(4);
    // The stretch goes in first. Tab n is later inserted at position n, which keeps every tab
    // before the stretch and the row left-aligned.
    m_selectorRow->addStretch(1);
    layout->addLayout(m_selectorRow);
    // Index 1 of the outer layout is kept for the content header.
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

UxSelectorWidget::~UxSelectorWidget() = default;

void UxSelectorWidget::setSubtle(bool subtle)
{
    m_subtle = subtle;
    update();
}

bool UxSelectorWidget::getSubtle() const
{
    return m_subtle;
}

int UxSelectorWidget::addSelector(const QString& text, QWidget* page)
{
    auto* tab = new UxSelectorTab(text, this);
    tab->setFont(UxTypography::getFont(m_textStyle));
    const int index = m_selectors.size();
    m_selectors.append(tab);
    m_selectorRow->insertWidget(index, tab);
    // A null page is replaced by an empty widget, so stack indices keep matching tab indices.
    m_stack->addWidget(page ? page : new QWidget);
    // The index is looked up at click time rather than captured.
    connect(tab, &QAbstractButton::clicked, this, [this, tab] { select(m_selectors.indexOf(tab), true); });
    // Selects the first tab without emitting clicked. QStackedWidget already makes its first added
    // page current, so select sees no change and emits no currentChanged either.
    if (index == 0)
        select(0, false);
    return index;
}

int UxSelectorWidget::getSelectorCount() const
{
    return m_selectors.size();
}

void UxSelectorWidget::setSelectorText(int index, const QString& text)
{
    if (index < 0 || index >= m_selectors.size())
        return;
    m_selectors.at(index)->setText(text);
    m_selectors.at(index)->updateGeometry();
}

QString UxSelectorWidget::getSelectorText(int index) const
{
    return index >= 0 && index < m_selectors.size() ? m_selectors.at(index)->text() : QString();
}

QWidget* UxSelectorWidget::getPage(int index) const
{
    return m_stack->widget(index);
}

QAbstractButton* UxSelectorWidget::getSelectorButton(int index) const
{
    return index >= 0 && index < m_selectors.size() ? m_selectors.at(index) : nullptr;
}

void UxSelectorWidget::setSelectorBadge(int index, int count)
{
    if (index < 0 || index >= m_selectors.size())
        return;
    // The cast holds because addSelector only ever puts UxSelectorTab objects into m_selectors.
    auto* tab = static_cast<UxSelectorTab*>(m_selectors.at(index));
    const int value = qMax(0, count);
    // Negative counts become 0, and an unchanged value skips the relayout and repaint.
    if (tab->badge == value)
        return;
    tab->badge = value;
    tab->updateGeometry();
    tab->update();
}

int UxSelectorWidget::getSelectorBadge(int index) const
{
    return index >= 0 && index < m_selectors.size() ? static_cast<UxSelectorTab*>(m_selectors.at(index))->badge : 0;
}

// Applied to existing tabs and stored for tabs added later by addSelector.
void UxSelectorWidget::setSelectorTextStyle(int textStyle)
{
    m_textStyle = textStyle;
    for (QAbstractButton* tab : qAsConst(m_selectors)) {
        tab->setFont(UxTypography::getFont(textStyle));
        tab->updateGeometry();
    }
}

int UxSelectorWidget::getSelectorTextStyle() const
{
    return m_textStyle;
}

// The previous header is deleted, not just removed. Passing the current header does nothing, and
// passing null only removes. A new header is reparented to this widget and placed at layout index
// 1, between the tab row and the stack.
void UxSelectorWidget::setContentHeader(QWidget* header)
{
    if (header == m_contentHeader)
        return;
    auto* outer = static_cast<QVBoxLayout*>(layout());
    if (m_contentHeader) {
        outer->removeWidget(m_contentHeader);
        delete m_contentHeader;
        m_contentHeader = nullptr;
    }
    if (header) {
        header->setParent(this);
        outer->insertWidget(1, header);
        header->show();
        m_contentHeader = header;
    }
}

QWidget* UxSelectorWidget::getContentHeader() const
{
    return m_contentHeader;
}

void UxSelectorWidget::setCurrentIndex(int index)
{
    // A programmatic change: currentChanged may fire, but clicked never does.
    select(index, false);
}

int UxSelectorWidget::getCurrentIndex() const
{
    return m_stack->currentIndex();
}

void UxSelectorWidget::select(int index, bool byUser)
{
    if (index < 0 || index >= m_selectors.size())
        return;
    // Re-checks the clicked tab too. Clicking an already checked checkable button unchecks it
    // before clicked reaches here.
    for (int i = 0; i < m_selectors.size(); ++i)
        m_selectors.at(i)->setChecked(i == index);
    // The change is measured before the stack switches. clicked fires even when the user re-clicks
    // the current tab, but currentChanged fires only on a real change.
    const bool changed = m_stack->currentIndex() != index;
    m_stack->setCurrentIndex(index);
    if (byUser)
        emit clicked(index);
    if (changed && !signalsBlocked())
        emit currentChanged(index);
}

void UxSelectorWidget::paintEvent(QPaintEvent*)
{
    // In subtle mode no card background or stroke is drawn.
    if (m_subtle)
        return;
    UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::CardStrokeColor), 1));
    p.setBrush(t->getCurrentModeSystemColor(UxTheme::CardBackGroundRestColor));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

#include "UxWidgets/moc_UxSelectorWidget.cpp"
