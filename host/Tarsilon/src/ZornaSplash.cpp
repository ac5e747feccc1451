/*
 * Builds and paints the start-up splash, a fixed-size, frameless, stay-on-top window with the
 * product name, logo, a status line, a percentage and a progress bar over a self-painted
 * background. The bootstrap connects the module manager's progress signal to updateProgress, which
 * stores the step's message in m_message and redraws at once. retranslate shows that message, or
 * the default text while it is empty, and runs again on each language change. fadeOut animates
 * windowOpacity to zero, and the animation's end closes the window.
 */
#include "ZornaSplash.h"

#include "DirAtlas.h"

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxWidget.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kInnerColor = 46;
constexpr int kOuterColor = 21;
constexpr int kTextColor = 0;

// A translucent quadrilateral drawn over the background: corners are fractions of the window's
// width and height, and weight sets its opacity.
struct Shape
{
    qreal weight;
    QPointF corners[4];
};

const Shape kShapes[] = {
    {0.46, {{0.54, 0.15}, {0.84, 0.06}, {0.98, 0.24}, {0.68, 0.35}}},
    {0.82, {{0.61, 0.39}, {0.94, 0.27}, {1.04, 0.47}, {0.71, 0.59}}},
    {1.0, {{0.48, 0.63}, {0.78, 0.52}, {0.96, 0.70}, {0.66, 0.82}}},
};

} // namespace

ZornaSplash::ZornaSplash()
    : UxFramelessWidget(nullptr, 0)
{
    setWindowFlags(windowFlags() | Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setTransitionAnimationEnabled(false);
    setTitleBarVisible(false);
    setSplitLineVisible(false);
    setBorderMode(3);
    setDragable(false);
    setResizable(false);
    // The layout margins and the fixed heights below are sized for this fixed window.
    setFixedSize(544, 304);

    auto* content = new UxWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(40, 48, 40, 32);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 16, 16);
    header->setSpacing(32);
    auto* title = new UxLabel(DirAtlas::getProductDisplayName());
    title->setTextFormat(Qt::PlainText);
    title->setTextStyle(6);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignored width keeps a long product name from widening the header; the label is cut off
    // instead.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    title->setFixedHeight(48);
    header->addWidget(title, 1, Qt::AlignTop);
    auto* logo = new UxIconLabel;
    logo->setFixedSize(112, 112);
    logo->setIconSize(QSize(112, 112));
    logo->setAlignment(Qt::AlignCenter);
    logo->setIcon(UxIcon::getSvgIcon(QStringLiteral(":/TarsilonHost/Resources/Icon/tarsilon_app_logo_neutral.svg"),
                                     QSize(112, 112), 0, 0,
                                     UxTheme::getInstance()->getCurrentModeSystemColor(kTextColor)));
    header->addWidget(logo, 0, Qt::AlignVCenter);
    column->addLayout(header, 1);

    auto* statusRow = new UxWidget;
    statusRow->setFixedHeight(24);
    auto* row = new QHBoxLayout(statusRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_statusLabel = new UxLabel;
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setTextStyle(2);
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignored width here too, so a long module message cannot push the percentage label out of its
    // fixed 48 pixels.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(m_statusLabel, 1);
    m_percentLabel = new UxLabel(QStringLiteral("0%"));
    m_percentLabel->setTextStyle(3);
    m_percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_percentLabel->setFixedWidth(48);
    row->addWidget(m_percentLabel, 0);
    column->addWidget(statusRow);
    column->addSpacing(8);

    m_progressBar = new UxProgressBar;
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setProgressBarSizePolicy(1);
    m_progressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_progressBar);

    setCentralWidget(content);
    retranslate();
    applyTextColors();
    // Colours are read from the current theme mode, so a theme change must reapply the text
    // colours and repaint the background.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] {
        applyTextColors();
        update();
    });

    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // The fade ends by closing the window, so one fadeOut both hides the splash and closes it.
    connect(m_fade, &QPropertyAnimation::finished, this, &QWidget::close);
    setWindowOpacity(1.0);
}

ZornaSplash::~ZornaSplash() = default;

QString ZornaSplash::statusText() const
{
    return m_statusLabel->text();
}

QString ZornaSplash::percentText() const
{
    return m_percentLabel->text();
}

void ZornaSplash::applyTextColors()
{
    const QColor color =
        UxTheme::adjustTransparency(UxTheme::getInstance()->getCurrentModeSystemColor(kTextColor), 72);
    m_statusLabel->setTextColor(color);
    m_percentLabel->setTextColor(color);
}

void ZornaSplash::retranslate()
{
    // Keeping the module's message in m_message lets a language change redo only the default text
    // and leave the message as it is.
    m_statusLabel->setText(m_message.isEmpty()
                               ? QCoreApplication::translate("ZornaSplash", "Initializing engine...")
                               : m_message);
}

void ZornaSplash::updateProgress(int current, int total, const QString& message)
{
    // A total below 1 becomes 100, and current is clamped into range, so the division never sees
    // zero: current 3 of 8 gives 37.5, which lround makes "38%"; current 5 with total 0 gives
    // "5%".
    const int totalClamped = total >= 1 ? total : 100;
    const int currentClamped = std::clamp(current, 0, totalClamped);
    const int percent = static_cast<int>(std::lround(currentClamped * 100.0 / totalClamped));
    m_message = message;
    m_progressBar->setRange(0, totalClamped);
    m_progressBar->setValue(currentClamped);
    // Progress arrives during the synchronous module start-up, before the event loop runs, so each
    // widget is painted now with repaint(), because update() would wait for the loop.
    m_progressBar->repaint();
    retranslate();
    m_statusLabel->repaint();
    m_percentLabel->setText(QStringLiteral("%1%").arg(percent));
    m_percentLabel->repaint();
    repaint();
}

void ZornaSplash::fadeOut()
{
    if (!m_fade) {
        close();
        return;
    }
    m_fade->stop();
    // Starting from the current opacity means a second call during a fade continues from where it
    // is and does not jump back to fully opaque.
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(0.0);
    m_fade->start();
}

void ZornaSplash::changeEvent(QEvent* event)
{
    UxFramelessWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void ZornaSplash::paintBackground(QPainter* painter, const QRect& rect)
{
    UxFramelessWidget::paintBackground(painter, rect);
    if (!rect.isValid())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The 8-pixel rounded clip keeps the blend and the shapes inside the window's rounded border.
    clip.addRoundedRect(QRectF(rect), 8, 8);
    painter->setClipPath(clip);

    UxTheme* theme = UxTheme::getInstance();
    const QColor inner = theme->getCurrentModeSystemColor(kInnerColor);
    const QColor outer = theme->getCurrentModeSystemColor(kOuterColor);
    const qreal w = rect.right() - rect.left() + 1;
    const qreal h = rect.bottom() - rect.top() + 1;
    // For the 544 by 304 window, the blend centres at (397.12, 118.56) with a radius of 201.28.
    UxFluentDraw::drawDitheredRadialBlend(painter, QRectF(rect), QPointF(rect.left() + 0.73 * w, rect.top() + 0.39 * h),
                                          w * 37 / 100, inner, outer, 0.15, nullptr);

    painter->setPen(Qt::NoPen);
    for (const Shape& shape : kShapes) {
        // Opacity is three times the weight, clamped to 0..100: the three shapes get 1.38, 2.46
        // and 3.0.
        const qreal alpha = std::max<qreal>(0.0, std::min<qreal>(3.0 * shape.weight, 100.0));
        painter->setBrush(UxTheme::adjustTransparency(outer, alpha));
        QPolygonF polygon;
        for (const QPointF& c : shape.corners) {
            // Each corner is scaled by 1.15 about the point (0.8, 0.48) and raised by 0.01: x 0.54
            // becomes 0.501 of the width. Some corners therefore fall outside the window and are
            // clipped.
            polygon << QPointF(rect.left() + w * ((c.x() - 0.8) * 1.15 + 0.8),
                               rect.top() + h * ((c.y() - 0.48) * 1.15 + 0.48 - 0.01));
        }
        painter->drawPolygon(polygon, Qt::OddEvenFill);
    }
    painter->restore();
}

#include "moc_ZornaSplash.cpp"
