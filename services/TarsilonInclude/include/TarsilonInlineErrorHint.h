#pragma once

// One error message under a form field or a form, with a round error badge in front of it.
//
// Header-only: every module that uses it compiles it in, so it has no Q_OBJECT and no signals. Empty, it
// takes no height; a message grows it (animated over 300 ms when its window is on screen, at once when not)
// to the height of the wrapped text plus the trailing spacing; clearing shrinks it back to zero height and
// then empties the label. Each height change re-lays out the parent (and grandparent) and repaints only the
// changed band in the parent and in the nearest scroll area, so the form neither jumps nor leaves stale paint.
// GUI thread only. The message is shown as plain text.

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxTheme.h>

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVariantAnimation>
#include <QWidget>

class TarsilonInlineErrorHint;

namespace TarsilonInlineErrorHintDetail {

constexpr int kMinimumContentHeight = 16;
constexpr int kAnimationMs = 300;
constexpr int kErrorGlyph = 0xEDAE;

// The round badge in front of the message: an error-coloured disc with the alert glyph on it.
class ErrorBadge : public QWidget
{
public:
    explicit ErrorBadge(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        const QRectF area(rect());
        UxTheme* theme = UxTheme::getInstance();
        UxFluentDraw::drawFluentCircle(&painter, area, theme->getCurrentModeSystemColor(UxTheme::FunctionErrorBadgeColor));
        painter.setPen(theme->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor));
        UxIcon::drawFluentIcon(&painter, area, kErrorGlyph, 12, Qt::AlignCenter);
    }
};

int contentHeight(const TarsilonInlineErrorHint* hint);
void propagateGeometryChange(TarsilonInlineErrorHint* hint, const QRect& previous);
void repaintChangedArea(TarsilonInlineErrorHint* hint, QWidget* parent, const QRect& previous);

} // namespace TarsilonInlineErrorHintDetail

class TarsilonInlineErrorHint : public QWidget
{
public:
    explicit TarsilonInlineErrorHint(QWidget* parent = nullptr) : QWidget(parent)
    {
        m_content = new QWidget(this);
        auto* row = new QHBoxLayout(m_content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        m_badge = new TarsilonInlineErrorHintDetail::ErrorBadge(m_content);
        row->addWidget(m_badge, 0, Qt::AlignTop);
        m_label = new UxLabel(m_content);
        m_label->setWordWrap(true);
        m_label->setTextStyle(2);
        m_label->setTextFormat(Qt::PlainText);
        applyLabelColor();
        row->addWidget(m_label, 1);

        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(TarsilonInlineErrorHintDetail::kAnimationMs);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(m_animation, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& value) { animationStep(value.toInt()); });
        QObject::connect(m_animation, &QVariantAnimation::finished, this, [this] { animationFinished(); });
        QObject::connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] {
            applyLabelColor();
            update();
        });

        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(0);
        hide();
    }

    // Shows, updates or clears the message. A text of blanks counts as empty; the same text again (spaces
    // aside) while shown only re-measures.
    void setMessage(const QString& text)
    {
        const QString trimmed = text.trimmed();
        const bool wantShown = !trimmed.isEmpty();
        if (trimmed == m_label->text().trimmed() && wantShown == m_shown)
            return;
        if (wantShown)
            m_label->setText(text);
        if (wantShown != m_shown)
            changeVisibility(wantShown);
        else if (wantShown)
            refreshExpandedHeight();
    }

    QString message() const { return m_label->text(); }
    bool isShown() const { return m_shown; }
    bool isTransitionRunning() const { return m_transitionRunning; }
    int currentHeight() const { return m_currentHeight; }
    int trailingSpacing() const { return m_trailingSpacing; }

    // Extra height below the text while a message is shown.
    void setTrailingSpacing(int pixels)
    {
        m_trailingSpacing = pixels;
        if (m_shown)
            refreshExpandedHeight();
    }

    // Re-measures and applies the expanded height at once; nothing while no message is shown.
    void refreshExpandedHeight()
    {
        if (!m_shown)
            return;
        m_animation->stop();
        m_transitionRunning = false;
        m_expanded = true;
        applyHeight(expandedHeight());
        placeContent();
        updateGeometry();
        TarsilonInlineErrorHintDetail::propagateGeometryChange(this, QRect());
    }

    // Trailing spacing + content height, never negative.
    int expandedHeight() const
    {
        return qMax(0, m_trailingSpacing + TarsilonInlineErrorHintDetail::contentHeight(this));
    }

    QSize sizeHint() const override
    {
        QSize size = m_content->sizeHint();
        size.setHeight(m_expanded ? m_currentHeight : 0);
        return size;
    }

    QSize minimumSizeHint() const override
    {
        QSize size = m_content->minimumSizeHint();
        size.setHeight(0);
        return size;
    }

    QWidget* contentWidget() const { return m_content; }
    UxLabel* messageLabel() const { return m_label; }
    QWidget* badge() const { return m_badge; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        placeContent();
        if (m_animation->state() == QAbstractAnimation::Running) {
            const int end = m_shown ? expandedHeight() : 0;
            m_animation->setEndValue(end);
            if (!m_shown)
                return;
            if (end < m_currentHeight) {
                const QRect previous = geometry();
                applyHeight(end);
                placeContent();
                updateGeometry();
                TarsilonInlineErrorHintDetail::propagateGeometryChange(this, previous);
            }
        }
        if (!m_shown || m_transitionRunning || m_animation->state() == QAbstractAnimation::Running)
            return;
        const int expanded = expandedHeight();
        if (height() == expanded && minimumHeight() == expanded && maximumHeight() == expanded)
            return;
        const QRect previous = geometry();
        applyHeight(expanded);
        updateGeometry();
        TarsilonInlineErrorHintDetail::propagateGeometryChange(this, previous);
    }

private:
    void applyLabelColor()
    {
        m_label->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::FunctionErrorBadgeColor));
    }

    void applyHeight(int pixels)
    {
        m_currentHeight = qMax(0, pixels);
        setFixedHeight(m_currentHeight);
    }

    void placeContent()
    {
        const int contentHeight = TarsilonInlineErrorHintDetail::contentHeight(this);
        m_content->setGeometry(0, 0, width(), contentHeight);
    }

    bool onScreen() const
    {
        QWidget* parent = parentWidget();
        return parent && parent->isVisible() && window()->isVisible();
    }

    void changeVisibility(bool show)
    {
        m_animation->stop();
        if (onScreen()) {
            const int start = qMax(0, m_currentHeight);
            m_shown = show;
            m_expanded = true;
            m_transitionRunning = true;
            applyHeight(start);
            setVisible(true);
            placeContent();
            updateGeometry();
            TarsilonInlineErrorHintDetail::propagateGeometryChange(this, QRect());
            const int end = show ? expandedHeight() : 0;
            if (start != end) {
                {
                    const QSignalBlocker blocker(m_animation);
                    m_animation->setStartValue(start);
                    m_animation->setEndValue(end);
                    m_animation->setCurrentTime(0);
                }
                m_animation->start();
                return;
            }
        } else {
            m_shown = show;
        }
        changeImmediately(show);
    }

    void changeImmediately(bool show)
    {
        m_animation->stop();
        m_transitionRunning = false;
        int target = 0;
        if (show) {
            m_expanded = true;
            target = expandedHeight();
        } else {
            m_label->clear();
            m_expanded = false;
        }
        applyHeight(target);
        setVisible(show);
        placeContent();
        updateGeometry();
        TarsilonInlineErrorHintDetail::propagateGeometryChange(this, QRect());
    }

    void animationStep(int value)
    {
        const QRect previous = geometry();
        applyHeight(value);
        placeContent();
        updateGeometry();
        TarsilonInlineErrorHintDetail::propagateGeometryChange(this, previous);
        update();
    }

    void animationFinished()
    {
        const QRect previous = geometry();
        m_transitionRunning = false;
        if (m_shown) {
            applyHeight(expandedHeight());
            placeContent();
        } else {
            m_label->clear();
            m_expanded = false;
            applyHeight(0);
        }
        updateGeometry();
        TarsilonInlineErrorHintDetail::propagateGeometryChange(this, previous);
    }

    QWidget* m_content = nullptr;
    TarsilonInlineErrorHintDetail::ErrorBadge* m_badge = nullptr;
    UxLabel* m_label = nullptr;
    QVariantAnimation* m_animation = nullptr;
    int m_trailingSpacing = 0;
    int m_currentHeight = 0;
    bool m_expanded = false;
    bool m_shown = false;
    bool m_transitionRunning = false;
};

namespace TarsilonInlineErrorHintDetail {

// The height of the wrapped message at the widest of the hint, its parent and the parent's layout; at
// least 16 px so a very narrow hint still shows its badge.
inline int contentHeight(const TarsilonInlineErrorHint* hint)
{
    QWidget* content = hint->contentWidget();
    QLayout* layout = content->layout();
    int answer = layout ? layout->sizeHint().height() : content->sizeHint().height();
    int width = hint->width();
    if (const QWidget* parent = hint->parentWidget()) {
        width = qMax(width, parent->contentsRect().width());
        if (parent->layout())
            width = qMax(width, parent->layout()->contentsRect().width());
    }
    if (layout && layout->hasHeightForWidth())
        answer = layout->heightForWidth(qMax(width, 1));
    return qMax(answer, kMinimumContentHeight);
}

inline void repaintChangedArea(TarsilonInlineErrorHint* hint, QWidget* parent, const QRect& previous)
{
    if (!parent)
        return;
    const QRect before = previous.isNull() ? hint->geometry() : previous;
    const QRect dirty = before.united(hint->geometry()).adjusted(-2, -2, 2, 2);
    parent->update(dirty);

    QScrollArea* scrollArea = nullptr;
    for (QWidget* walk = parent; walk; walk = walk->parentWidget()) {
        if ((scrollArea = qobject_cast<QScrollArea*>(walk)))
            break;
    }
    if (!scrollArea || !scrollArea->widget())
        return;
    QWidget* scrolled = scrollArea->widget();
    QRect mapped = dirty;
    if (scrolled == parent || scrolled->isAncestorOf(parent))
        mapped = QRect(parent->mapTo(scrolled, dirty.topLeft()), dirty.size());
    if (QLayout* layout = scrolled->layout()) {
        layout->invalidate();
        layout->activate();
    }
    scrolled->update(mapped);
    if (QWidget* viewport = scrollArea->viewport())
        viewport->update(QRect(scrolled->mapTo(viewport, mapped.topLeft()), mapped.size()));
}

inline void propagateGeometryChange(TarsilonInlineErrorHint* hint, const QRect& previous)
{
    QWidget* parent = hint->parentWidget();
    if (!parent)
        return;
    if (QLayout* layout = parent->layout()) {
        layout->invalidate();
        layout->activate();
        parent->updateGeometry();
        repaintChangedArea(hint, parent, previous);
        if (QWidget* grandParent = parent->parentWidget()) {
            if (QLayout* outer = grandParent->layout()) {
                outer->invalidate();
                outer->activate();
            }
            grandParent->updateGeometry();
        }
        return;
    }
    parent->updateGeometry();
    repaintChangedArea(hint, parent, previous);
}

} // namespace TarsilonInlineErrorHintDetail
