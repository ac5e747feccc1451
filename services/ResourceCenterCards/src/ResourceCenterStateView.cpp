/*
 * An empty-state or status panel: an icon, a wrapping title, an optional description and an
 * optional primary button, stacked in a centred column at most 576 px wide. A title containing %1
 * is treated as a template: a timer cycles zero to three dots into it while the panel is visible
 * and its window is not minimised. applyState chooses styles, colours and visibility from the
 * state kind, and relayout gives the labels and the content fixed heights for the current width.
 * Every text, state or size change ends in relayout, so the panel's minimum height always follows
 * its content.
 */
#include "ResourceCenterStateView.h"

#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxWrapLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int MaxWidth = 576;
constexpr int MinWidth = 64;
constexpr int MinPanelHeight = 192;
constexpr int Gap = 16;
constexpr int IconSize = 64;

void setupLabel(UxLabel* label)
{
    // Plain text means a title or description is never read as markup.
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setMaximumWidth(MaxWidth);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int labelHeight(const UxLabel* label, int width)
{
    // A hidden or empty label takes no height, so it also takes no gap in contentHeightForWidth.
    if (!label->isVisibleTo(label->parentWidget()) || label->text().isEmpty())
        return 0;
    return qMax(label->heightForWidth(width), label->sizeHint().height());
}
} // namespace

ResourceCenterStateView::ResourceCenterStateView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    // Content margins and spacing are both Gap.
    m_contentLayout->setContentsMargins(0, Gap, 0, Gap);
    m_contentLayout->setSpacing(Gap);
    m_icon = new UxIconLabel(m_content);
    m_icon->setFixedSize(IconSize, IconSize);
    m_icon->setIconSize(QSize(IconSize, IconSize));
    m_icon->setAlignment(Qt::AlignCenter);
    // An error's text may be one long run (a code, an address): it wraps inside itself.
    m_title = new UxWrapLabel(m_content);
    m_description = new UxWrapLabel(m_content);
    setupLabel(m_title);
    setupLabel(m_description);
    m_description->setTextStyle(2);
    m_button = new UxPushButton(m_content);
    m_button->setPrimary(true);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_contentLayout->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_contentLayout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_contentLayout->addWidget(m_description, 0, Qt::AlignHCenter);
    m_contentLayout->addWidget(m_button, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The 4:6 stretches place the content a little above the vertical centre.
    outer->addStretch(4);
    outer->addWidget(m_content, 0, Qt::AlignHCenter);
    outer->addStretch(6);

    m_timer = new QTimer(this);
    // Each animation frame lasts 360 ms.
    m_timer->setInterval(360);
    connect(m_timer, &QTimer::timeout, this, &ResourceCenterStateView::tick);
    // A theme change re-applies the colours, which read the theme at the time they are set.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, &ResourceCenterStateView::applyState);
    applyState();
}

QString ResourceCenterStateView::ellipsisFiller(int dots)
{
    const int d = qBound(0, dots, 3);
    // Always three characters followed by a word joiner. For example, dots 1 gives ".", then two
    // punctuation spaces (U+2008), then U+2060. The spaces stand in for the missing dots, so the
    // title's width stays nearly constant as the animation runs.
    return QString(d, QLatin1Char('.')) + QString(3 - d, QChar(0x2008)) + QChar(0x2060);
}

void ResourceCenterStateView::setTitleText(const QString& text)
{
    // A text without %1 ends any animation and is shown as given.
    if (!text.contains(QLatin1String("%1"))) {
        m_timer->stop();
        m_template.clear();
        m_dots = 0;
        m_title->setText(text);
        relayout();
        return;
    }
    // The dot count resets only when an animation starts. Changing the template mid-animation
    // keeps the current dot phase.
    if (m_template.isEmpty())
        m_dots = 0;
    m_template = text;
    renderAnimatedTitle();
    startTimerIfAllowed();
}

QString ResourceCenterStateView::titleText() const
{
    return m_title->text();
}

void ResourceCenterStateView::stopAnimation()
{
    m_timer->stop();
}

bool ResourceCenterStateView::isAnimating() const
{
    return m_timer->isActive();
}

void ResourceCenterStateView::setIcon(const QIcon& icon)
{
    m_icon->setIcon(icon);
}

void ResourceCenterStateView::setStateColor(const QColor& color)
{
    m_stateColor = color;
    applyState();
}

void ResourceCenterStateView::applyState()
{
    const UxTheme* theme = UxTheme::getInstance();
    // State kind 1 uses title style 4 and shows the description and button only when their texts
    // are not blank. Every other kind clears and hides both, and colours the title with the state
    // colour or the disabled text colour.
    if (m_stateKind == 1) {
        m_title->setTextStyle(4);
        m_title->setTextColor(theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
        m_description->setText(m_descriptionText);
        m_description->setVisible(!m_descriptionText.trimmed().isEmpty());
        m_button->setText(m_actionText);
        m_button->setVisible(!m_actionText.trimmed().isEmpty());
    } else {
        m_title->setTextStyle(2);
        m_title->setTextColor(m_stateColor.isValid() ? m_stateColor
                                                     : theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor));
        m_description->clear();
        m_description->hide();
        m_button->setText(QString());
        m_button->hide();
    }
    // The description's colour is set in every state, so it is already correct when the
    // description is shown again.
    m_description->setTextColor(theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor));
    relayout();
}

void ResourceCenterStateView::renderAnimatedTitle()
{
    if (m_template.isEmpty())
        return;
    // Every %1 in the template is replaced.
    m_title->setText(QString(m_template).replace(QLatin1String("%1"), ellipsisFiller(m_dots)));
    relayout();
}

bool ResourceCenterStateView::canAnimate() const
{
    const QWidget* w = window();
    // Not animating while hidden or minimised avoids timer ticks that nobody would see.
    return isVisible() && !(w && w->isMinimized());
}

void ResourceCenterStateView::startTimerIfAllowed()
{
    // An active timer is left running rather than restarted, so its rhythm is kept.
    if (!m_template.isEmpty() && canAnimate() && !m_timer->isActive())
        m_timer->start();
}

void ResourceCenterStateView::tick()
{
    // The timer stops itself when animation is not allowed; showEvent starts it again.
    if (!canAnimate()) {
        m_timer->stop();
        return;
    }
    // The dot count cycles 0, 1, 2, 3, 0.
    m_dots = (m_dots + 1) % 4;
    renderAnimatedTitle();
}

int ResourceCenterStateView::contentHeightForWidth(int width) const
{
    // The height is the margins, the icon, each visible label and the button, plus one Gap between
    // each pair of items. For example, an icon with a 20 px title gives 16 + 64 + 20 + 16 + 16 =
    // 132.
    int height = m_contentLayout->contentsMargins().top() + m_contentLayout->contentsMargins().bottom() + IconSize;
    int items = 1;
    for (const UxLabel* label : {m_title, m_description}) {
        const int h = labelHeight(label, width);
        if (h > 0) {
            height += h;
            ++items;
        }
    }
    if (m_button->isVisibleTo(m_content)) {
        height += m_button->sizeHint().height();
        ++items;
    }
    return height + Gap * (items - 1);
}

void ResourceCenterStateView::relayout()
{
    // The width is bounded to 64–576 px. Before the first layout the width is 0, and 576 is used
    // instead.
    const int b = qBound(MinWidth, width() > 0 ? width() : MaxWidth, MaxWidth);
    for (UxLabel* label : {m_title, m_description}) {
        label->setMinimumWidth(b);
        label->setMaximumWidth(MaxWidth);
        // Fixing each label's height to its height at this width stops the layout from squeezing
        // wrapped text.
        label->setFixedHeight(labelHeight(label, b));
    }
    const int content = contentHeightForWidth(b);
    m_content->setFixedHeight(content);
    // The panel's minimum height is at least MinPanelHeight, even when the content is shorter.
    setMinimumHeight(qMax(MinPanelHeight, content));
    updateGeometry();
}

QSize ResourceCenterStateView::sizeHint() const
{
    // The preferred size is the content height at full width.
    return {MaxWidth, qMax(MinPanelHeight, contentHeightForWidth(MaxWidth))};
}

QSize ResourceCenterStateView::minimumSizeHint() const
{
    return {MinWidth, contentHeightForWidth(qBound(MinWidth, width() > 0 ? width() : MaxWidth, MaxWidth))};
}

void ResourceCenterStateView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A font change alters the label heights, so the panel is laid out again. A window state
    // change, such as minimising, stops the timer.
    if (event->type() == QEvent::FontChange)
        relayout();
    else if (event->type() == QEvent::WindowStateChange && !canAnimate())
        m_timer->stop();
}

void ResourceCenterStateView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every resize recomputes the label heights for the new width.
    relayout();
}

void ResourceCenterStateView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the panel resumes a template's animation.
    startTimerIfAllowed();
}

void ResourceCenterStateView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The timer stops while the panel is hidden.
    m_timer->stop();
}

#include "moc_ResourceCenterStateView.cpp"
