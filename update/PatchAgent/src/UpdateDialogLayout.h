#pragma once

#include <QSize>

#include <functional>

class QDialog;
class QLayout;
class QObject;
class QWidget;

namespace mervik::updater {

constexpr int kLargestWidgetSize = 16777215;

// 1 for null; the device pixel ratio under Qt's high-DPI scaling; else logical DPI / 96.
double dpiScaleFactor(const QWidget* widget);
// `value` under Qt's high-DPI scaling, else value * dpiScaleFactor, truncated.
int scaleByDpi(int value, const QWidget* widget);
void applyDpiScale(QDialog* dialog, bool recursive);
// kLargestWidgetSize stays; else value * factor truncated, at most kLargestWidgetSize, at least `floor`
// when floor is not negative.
int scaleBoundedValue(int value, double factor, int floor = -1);
QSize scaleBoundedSize(const QSize& size, double factor, const QSize& floor = QSize(-1, -1));
// Visits the child layouts and widgets of `object` in child order: 0 stops the walk (false), 2 or -1
// skip the child's children, anything else descends when `recursive`.
using ChildVisitor = std::function<int(QLayout* layout, QWidget* widget)>;
bool visitChildItems(QObject* object, const ChildVisitor& visitor, bool recursive);
void scaleWidgetTree(QWidget* widget, double factor, bool recursive);
int scaleChildItem(QLayout* layout, QWidget* widget, double factor);

void styleDialogFrame(QWidget* frame);
void styleTextArea(QWidget* textArea);
void styleProgressBar(QWidget* progressBar);
void styleTableView(QWidget* table);

} // namespace mervik::updater
