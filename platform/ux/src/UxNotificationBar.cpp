/*
 * Builds one notification card from a MessageBarInfo and keeps it in step with that info. The
 * constructor lays out the icon column, the wrapped title and body, a hidden action row and a
 * close button, then calls apply, which can be called again to refresh every part. Each way of
 * closing (the close button, the lifetime timer, or an action click unless keepOpenOnAction is
 * set) only emits closeRequested with the bar's id, and whoever listens does the removal. Hover
 * pauses the lifetime timer, and attention flashes the border and restarts it. preferredWidth and
 * heightFor let the owner size the bar, and paintEvent draws the card and the kind icon.
 */
#include "UxNotificationBar.h"

#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxWrapLabel.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Width in the default width mode; preferredWidth still clamps it between 120 and the available
// width.
constexpr int kStandardWidth = 360;
// Left margin kept for the painted icon: the 18-pixel circle sits at x 14 and ends at 32, leaving
// a 12-pixel gap before the text.
constexpr int kIconColumn = 44;

// Colour of the badge and of the flash border; any kind other than success, warning or error,
// information included, gets the accent colour.
UxTheme::UxSystemColor badgeColor(int type)
{
    switch (type) {
    case UxNotificationSuccess: return UxTheme::FunctionSuccessBadgeColor;
    case UxNotificationWarning: return UxTheme::FunctionWarningBadgeColor;
    case UxNotificationError: return UxTheme::FunctionErrorBadgeColor;
    default: return UxTheme::AccentRestColor;
    }
}

UxTheme::UxSystemColor backgroundColor(int type)
{
    switch (type) {
    case UxNotificationSuccess: return UxTheme::FunctionSuccessBackgroundColor;
    case UxNotificationWarning: return UxTheme::FunctionWarningBackgroundColor;
    case UxNotificationError: return UxTheme::FunctionErrorBackgroundColor;
    default: return UxTheme::FunctionNeutralBackgroundColor;
    }
}

// The kind's glyph in a filled circle: a check, an exclamation mark, an "i" or a cross.
void paintKindIcon(QPainter& p, const QRectF& circle, int type)
{
    UxTheme* t = UxTheme::getInstance();
    p.setPen(Qt::NoPen);
    p.setBrush(t->getCurrentModeSystemColor(badgeColor(type)));
    p.drawEllipse(circle);
    QPen pen(t->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = circle.center();
    // Glyph points are fractions of the radius, so the drawing scales with the circle: for the
    // 18-pixel circle r is 9, and the check starts about 4 pixels left of centre.
    const qreal r = circle.width() / 2.0;
    switch (type) {
    case UxNotificationSuccess: {
        QPainterPath check;
        check.moveTo(c + QPointF(-0.45 * r, 0.02 * r));
        check.lineTo(c + QPointF(-0.12 * r, 0.34 * r));
        check.lineTo(c + QPointF(0.46 * r, -0.3 * r));
        p.drawPath(check);
        break;
    }
    case UxNotificationWarning:
        p.drawLine(c + QPointF(0, -0.45 * r), c + QPointF(0, 0.12 * r));
        p.drawPoint(c + QPointF(0, 0.42 * r));
        break;
    case UxNotificationError:
        p.drawLine(c + QPointF(-0.3 * r, -0.3 * r), c + QPointF(0.3 * r, 0.3 * r));
        p.drawLine(c + QPointF(0.3 * r, -0.3 * r), c + QPointF(-0.3 * r, 0.3 * r));
        break;
    // Information and any unknown kind: a dot above a vertical stroke.
    default:
        p.drawPoint(c + QPointF(0, -0.42 * r));
        p.drawLine(c + QPointF(0, -0.1 * r), c + QPointF(0, 0.45 * r));
        break;
    }
}

} // namespace

UxNotificationBar::UxNotificationBar(int id, const MessageBarInfo& info, QWidget* host)
    : QWidget(host)
    , m_id(id)
{
    setObjectName(QStringLiteral("UxNotificationBar"));
    setAttribute(Qt::WA_Hover);
    // A native child window of its own, so that it stacks above native siblings such as an embedded
    // render window, which would otherwise cover it; its ancestors stay as they are.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(kIconColumn, 12, 8, 12);
    root->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new UxWrapLabel(this);
    m_title->setTextStyle(3);
    m_body = new UxWrapLabel(this);
    m_body->setTextStyle(2);
    column->addWidget(m_title);
    column->addWidget(m_body);
    m_actions = new QWidget(this);
    m_actionLayout = new QHBoxLayout(m_actions);
    m_actionLayout->setContentsMargins(0, 8, 0, 0);
    m_actionLayout->setSpacing(8);
    // The action row stays hidden until setActions adds at least one button.
    m_actions->hide();
    column->addWidget(m_actions);
    root->addLayout(column, 1);
    auto* close = new UxPushButton(this);
    close->setButtonStyle(UxPushButton::IconOnlyStyle);
    close->setSubtle(true);
    close->setIcon(UxIcon::getFluentIcon(0xEDAE, 20, 20, 20));
    close->setIconSize(QSize(20, 20));
    close->setFixedSize(28, 28);
    // The close button never takes keyboard focus.
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, this, [this] { emit closeRequested(m_id); });
    root->addWidget(close, 0, Qt::AlignTop);
    m_close = close;

    m_timer = new QTimer(this);
    // Single shot, so one expiry emits closeRequested once; restartLifetime and leaveEvent start
    // it again.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { emit closeRequested(m_id); });
    // paintEvent reads theme colours on every paint, so a repaint is enough to follow a theme
    // change.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
    retranslate();
    apply(info);
}

void UxNotificationBar::apply(const MessageBarInfo& info)
{
    setTitle(info.title);
    setBody(info.text, info.inlineTextUsed ? &info.inlineText : nullptr);
    setType(info.type);
    m_persistent = info.persistent;
    m_showIcon = info.showIcon;
    m_widthMode = info.options.widthMode;
    m_maxWidth = info.options.maxWidth;
    m_close->setVisible(info.closable);
    // Icon column only when the icon is shown, otherwise 16; the right margin shrinks to 8 when
    // the close button fills that side.
    layout()->setContentsMargins(m_showIcon ? kIconColumn : 16, 12, info.closable ? 8 : 16, 12);
    // A text longer than the cap ends in a mark; its tool tip holds it whole.
    m_body->setMaximumLineCount(qMax(0, info.maxTextLines));
    setActions(info.actionButtons, info.keepOpenOnAction);
    // This runs last so that m_persistent, set above, is already current when restartLifetime
    // reads it.
    restartLifetime(info.displayTime);
}

void UxNotificationBar::setTitle(const QString& title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

void UxNotificationBar::setBody(const QString& plain, const UxNotificationInlineText* inlineText)
{
    // Non-empty inline text wins over the plain text and is shown as rich text from its HTML.
    if (inlineText && !inlineText->isEmpty()) {
        m_body->setTextFormat(Qt::RichText);
        m_body->setText(inlineText->toHtml());
    } else {
        m_body->setTextFormat(Qt::PlainText);
        m_body->setText(plain);
    }
    // Tests the text actually set, so an empty body is hidden and the layout skips it.
    m_body->setVisible(!m_body->text().isEmpty());
}

void UxNotificationBar::setType(int type)
{
    m_type = type;
    update();
}

void UxNotificationBar::setActions(const QList<UxPushButton*>& buttons, bool keepOpenOnAction)
{
    // Old buttons that are missing from the new list are deleted later, while buttons passed again
    // are kept and re-added below; null QPointers belong to buttons already destroyed.
    for (const QPointer<UxPushButton>& old : qAsConst(m_buttons)) {
        if (old && !buttons.contains(old.data()))
            old->deleteLater();
    }
    m_buttons.clear();
    // Removes every layout item, including the stretch from the last call, without deleting the
    // widgets.
    while (QLayoutItem* item = m_actionLayout->takeAt(0))
        delete item;
    for (UxPushButton* button : buttons) {
        if (!button)
            continue;
        // Reparenting hides a widget, so this records whether the caller hid the button
        // explicitly; the button is shown again below only if it was not.
        const bool hidden = button->testAttribute(Qt::WA_WState_ExplicitShowHide) && button->isHidden();
        button->setParent(m_actions);
        // Drops this button's old connections to the bar, so a button kept across calls does not
        // request closing twice.
        button->disconnect(this);
        if (!keepOpenOnAction)
            connect(button, &QPushButton::clicked, this, [this] { emit closeRequested(m_id); }, Qt::QueuedConnection);
        m_actionLayout->addWidget(button);
        button->setVisible(!hidden);
        m_buttons << button;
    }
    // The trailing stretch keeps the buttons packed to the left.
    m_actionLayout->addStretch(1);
    m_actions->setVisible(!m_buttons.isEmpty());
}

bool UxNotificationBar::ownsAction(QWidget* button) const
{
    for (const QPointer<UxPushButton>& b : m_buttons) {
        if (b == button)
            return true;
    }
    return false;
}

void UxNotificationBar::restartLifetime(int ms)
{
    m_displayTime = ms;
    // Stopping first means a call with 0, or on a persistent bar, cancels any running countdown.
    m_timer->stop();
    if (!m_persistent && ms > 0) {
        m_timer->start(ms);
        // The start mark lets leaveEvent work out how much time is left.
        m_started.start();
    }
}

void UxNotificationBar::attention()
{
    // The animation is built once and reused; its value rises from 0 to 1 over the first 210 ms of
    // 700 and then falls back to 0.
    if (!m_flash) {
        m_flash = new QVariantAnimation(this);
        m_flash->setDuration(700);
        m_flash->setKeyValueAt(0.0, 0.0);
        m_flash->setKeyValueAt(0.3, 1.0);
        m_flash->setKeyValueAt(1.0, 0.0);
        connect(m_flash, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_flashLevel = v.toReal();
            update();
        });
    }
    m_flash->stop();
    m_flash->start();
    // Brings the bar above its siblings and restarts the countdown with the same display time.
    raise();
    restartLifetime(m_displayTime);
}

int UxNotificationBar::preferredWidth(int available) const
{
    int width = kStandardWidth;
    // Mode 1 fits the text: the wider one-line advance of title and body, plus margins and 40,
    // bounded between 320 and the cap (640 when unset). For example, text 500 with margins 44 and
    // 8 gives 592.
    if (m_widthMode == 1) {
        const int limit = m_maxWidth > 0 ? m_maxWidth : 640;
        const QMargins m = layout()->contentsMargins();
        const int text = qMax(m_title->fontMetrics().horizontalAdvance(m_title->text()),
                              m_body->fontMetrics().horizontalAdvance(m_body->text()));
        width = qBound(320, text + m.left() + m.right() + 40, limit);
    }
    // Never wider than available, but never below 120, even when less than 120 is available.
    return qMax(120, qMin(width, available));
}

int UxNotificationBar::heightFor(int width) const
{
    // Activating first brings the layout up to date before it is asked for a height; the result is
    // at least 56.
    layout()->activate();
    return qMax(56, layout()->totalHeightForWidth(width));
}

void UxNotificationBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The window takes the rounded shape, so nothing of the window under the corners is hidden.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    // Rebuilt on every resize because the shape follows rect().
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void UxNotificationBar::enterEvent(QEvent* event)
{
    // Hovering pauses the countdown, while m_started keeps running.
    if (m_timer->isActive())
        m_timer->stop();
    QWidget::enterEvent(event);
}

void UxNotificationBar::leaveEvent(QEvent* event)
{
    if (!m_persistent && m_displayTime > 0 && !m_timer->isActive())
        m_timer->start(qMax(1500, m_displayTime - int(m_started.elapsed())));
    QWidget::leaveEvent(event);
}

void UxNotificationBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void UxNotificationBar::retranslate()
{
    // Called at construction and again on every LanguageChange.
    m_close->setToolTip(tr("Close"));
    m_close->setAccessibleName(tr("Close"));
}

void UxNotificationBar::paintEvent(QPaintEvent*)
{
    UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel stroke on whole pixels inside the mask.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = t->getCurrentModeSystemColor(UxTheme::CardStrokeColor);
    // While flashing, the border blends toward the kind colour with m_flashLevel times 100 (50 at
    // level 0.5) and thickens to 2.
    if (m_flashLevel > 0.0) {
        const QColor accent = t->getCurrentModeSystemColor(badgeColor(m_type));
        border = UxTheme::blendColors(border, UxTheme::adjustTransparency(accent, m_flashLevel * 100.0));
    }
    p.setPen(QPen(border, m_flashLevel > 0.0 ? 2.0 : 1.0));
    p.setBrush(t->getCurrentModeSystemColor(backgroundColor(m_type)));
    p.drawRoundedRect(r, 8, 8);
    if (m_showIcon) {
        // Centres the icon on the title, or on the body when there is no title.
        const int top = m_title->isVisible() ? m_title->geometry().center().y() : m_body->geometry().center().y();
        paintKindIcon(p, QRectF(14, top - 9, 18, 18), m_type);
    }
}

#include "moc_UxNotificationBar.cpp"
