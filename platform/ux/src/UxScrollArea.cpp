/*
 * A frameless area that scrolls only vertically. Its content widget is resized to the viewport.
 * Its vertical scroll bar uses the shared thin style sheet, which is rebuilt on each theme change
 * and whenever the subtle flag changes.
 */
#include <UxWidgets/UxScrollArea.h>
#include <UxWidgets/UxTheme.h>

#include "UxScrollBarStyle.h"

#include <QScrollBar>

UxScrollArea::UxScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // With the horizontal bar off and the widget resizable, the content's width follows the
    // viewport instead of scrolling sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    applyTheme();
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, &UxScrollArea::applyTheme);
}

UxScrollArea::~UxScrollArea() = default;

void UxScrollArea::setSubtle(bool subtle)
{
    // Skips rebuilding the style sheet when the flag is unchanged.
    if (m_subtle == subtle)
        return;
    m_subtle = subtle;
    applyTheme();
}

bool UxScrollArea::getSubtle() const
{
    return m_subtle;
}

void UxScrollArea::applyTheme()
{
    verticalScrollBar()->setStyleSheet(uxScrollBarStyleSheet(m_subtle));
}

#include "UxWidgets/moc_UxScrollArea.cpp"
