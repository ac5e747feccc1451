/*
 * Scales hand-built dialogs for screen DPI and applies the updater's dark style sheets. When Qt's
 * own high-DPI scaling is on, scaling is left to Qt; otherwise the factor is logical DPI over 96.
 * applyDpiScale gives a dialog a fixed scaled size, then walks its child layouts and widgets with
 * visitChildItems and scales margins, spacing and geometry through scaleBoundedValue, which keeps
 * unlimited maxima unlimited. It must be called after all children exist, since only existing
 * children are scaled.
 */
#include "UpdateDialogLayout.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLayout>
#include <QTableView>
#include <QWidget>

#include <cmath>

namespace mervik::updater {

namespace {

bool qtScalesHighDpi()
{
    return QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling);
}

// Appended to the text area and table style sheets so that their scroll bars are thin with rounded
// handles.
const char* kScrollBars = R"(
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }
QScrollBar::handle:vertical { background: #3F3F3F; border-radius: 4px; min-height: 25px; }
QScrollBar::handle:horizontal { background: #3F3F3F; border-radius: 4px; min-width: 25px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)";

void scaleGeometry(QWidget* widget, double factor, const QSize& floor)
{
    // The limits are set before the geometry because setGeometry keeps the size within minimumSize
    // and maximumSize; under the old limits a scaled size could be clipped.
    widget->setMaximumSize(scaleBoundedSize(widget->maximumSize(), factor, floor));
    widget->setMinimumSize(scaleBoundedSize(widget->minimumSize(), factor, floor));
    QRect g = widget->geometry();
    // The position is scaled without bounds: at factor 1.5 a child at (10, 20) moves to (15, 30).
    const int x = int(g.x() * factor);
    const int y = int(g.y() * factor);
    g.setWidth(scaleBoundedValue(g.width(), factor, floor.width()));
    g.setHeight(scaleBoundedValue(g.height(), factor, floor.height()));
    g.setLeft(x); // the right and bottom edges stay
    g.setTop(y);
    widget->setGeometry(g);
}

} // namespace

double dpiScaleFactor(const QWidget* widget)
{
    if (!widget)
        return 1.0;
    if (qtScalesHighDpi())
        return widget->devicePixelRatioF();
    // A 144 DPI screen gives 1.5.
    return widget->logicalDpiX() / 96.0;
}

int scaleByDpi(int value, const QWidget* widget)
{
    if (qtScalesHighDpi())
        return value;
    // Truncated: 36 at factor 1.5 gives 54, and 25 gives 37.
    return int(value * dpiScaleFactor(widget));
}

void applyDpiScale(QDialog* dialog, bool recursive)
{
    if (!dialog)
        return;
    // Under Qt's scaling the factor is 1.0, which makes scaleWidgetTree return at once.
    const double factor = qtScalesHighDpi() ? 1.0 : dpiScaleFactor(dialog);
    scaleWidgetTree(dialog, factor, recursive);
}

int scaleBoundedValue(int value, double factor, int floor)
{
    // kLargestWidgetSize marks a size with no limit, so it is returned unscaled.
    if (value >= kLargestWidgetSize)
        return kLargestWidgetSize;
    // For example, 100 at 1.5 gives 150; with floor 200 the result is 200, and floor -1 sets no
    // minimum.
    const double scaled = std::min(double(kLargestWidgetSize), std::trunc(value * factor));
    int result = int(scaled);
    if (floor >= 0 && result < floor)
        result = floor;
    return result;
}

QSize scaleBoundedSize(const QSize& size, double factor, const QSize& floor)
{
    const int height = scaleBoundedValue(size.height(), factor, floor.height());
    const int width = scaleBoundedValue(size.width(), factor, floor.width());
    return QSize(width, height);
}

bool visitChildItems(QObject* object, const ChildVisitor& visitor, bool recursive)
{
    if (!object || !visitor)
        return true;
    for (QObject* child : object->children()) {
        QLayout* layout = qobject_cast<QLayout*>(child);
        // A layout is reported with a null widget and a widget with a null layout; other children,
        // such as delegates, are skipped.
        QWidget* widget = layout ? nullptr : qobject_cast<QWidget*>(child);
        if (!layout && !widget)
            continue;
        const int answer = visitor(layout, widget);
        // A 0 ends the whole walk, and false travels back up through every recursive call.
        if (answer == 0)
            return false;
        if (answer == 2 || answer == -1 || !recursive)
            continue;
        if (!visitChildItems(child, visitor, recursive))
            return false;
    }
    return true;
}

int scaleChildItem(QLayout* layout, QWidget* widget, double factor)
{
    if (layout) {
        const QMargins m = layout->contentsMargins();
        layout->setContentsMargins(scaleBoundedValue(m.left(), factor), scaleBoundedValue(m.top(), factor),
                                   scaleBoundedValue(m.right(), factor), scaleBoundedValue(m.bottom(), factor));
        layout->setSpacing(scaleBoundedValue(layout->spacing(), factor));
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            grid->setHorizontalSpacing(scaleBoundedValue(grid->horizontalSpacing(), factor));
            grid->setVerticalSpacing(scaleBoundedValue(grid->verticalSpacing(), factor));
        }
    } else if (widget) {
        scaleGeometry(widget, factor, QSize(-1, -1));
    }
    // Always 1, so the walk descends into every child.
    return 1;
}

void scaleWidgetTree(QWidget* widget, double factor, bool recursive)
{
    if (!widget || factor == 1.0)
        return;
    // The current size, scaled, is the smallest size allowed: a dialog resized to 400x126 gets a
    // floor of 600x189 at factor 1.5.
    const QSize floor = scaleBoundedSize(widget->size(), factor);
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        const QSize layoutMinimum = dialog->layout() ? dialog->layout()->totalMinimumSize() : QSize(0, 0);
        // A dialog gets one fixed size, its layout's scaled minimum or the floor when that is
        // larger, so the user cannot resize it afterwards.
        const QSize fixed = scaleBoundedSize(layoutMinimum, factor, floor);
        dialog->setMaximumSize(fixed);
        dialog->setMinimumSize(fixed);
    } else {
        scaleGeometry(widget, factor, floor);
    }
    if (recursive)
        visitChildItems(widget, [factor](QLayout* l, QWidget* w) { return scaleChildItem(l, w, factor); }, true);
}

void styleDialogFrame(QWidget* frame)
{
    if (frame)
        frame->setStyleSheet(QStringLiteral("QFrame { background: #666666; }"));
}

void styleTextArea(QWidget* textArea)
{
    if (textArea)
        textArea->setStyleSheet(QStringLiteral("QTextEdit { background: #2e3440; color: #D8DEE9; border: 1px solid #666666; }")
                                + QLatin1String(kScrollBars));
}

void styleProgressBar(QWidget* progressBar)
{
    if (progressBar)
        progressBar->setStyleSheet(QStringLiteral("QProgressBar { background: #343D48; border: 1px solid #666666; }"
                                                  "QProgressBar::chunk { background: #F58D11; }"));
}

void styleTableView(QWidget* widget)
{
    auto* table = qobject_cast<QTableView*>(widget);
    if (!table)
        return;
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Rows are fixed at 36 scaled pixels and cannot be resized.
    const int row = scaleByDpi(36, table);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMaximumSectionSize(row);
    table->verticalHeader()->setMinimumSectionSize(row);
    table->verticalHeader()->setDefaultSectionSize(row);
    table->setStyleSheet(
        QStringLiteral("QTableView { background: #212830; alternate-background-color: #2E3440; color: #D8DEE9; border: none;"
                       " gridline-color: transparent; }"
                       "QTableView::item { height: 36px; }"
                       "QTableView::item:selected { background: #865515; }"
                       "QHeaderView::section { padding-left: 16px; border: none; border-right: 1px solid #222933; }"
                       "QHeaderView::section:last { border-right: none; }"
                       "QHeaderView::section:vertical { background: #2F2F2F; height: 36px; }"
                       "QHeaderView::section:horizontal { background: #48515F; height: 32px; min-height: 24px;"
                       " max-height: 40px; }")
        + QLatin1String(kScrollBars));
}

} // namespace mervik::updater
