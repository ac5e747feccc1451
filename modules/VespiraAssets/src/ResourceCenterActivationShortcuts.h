#pragma once

#include <QModelIndex>

#include <functional>

class QAbstractItemView;

// Return and keypad Enter on `view` (widget context, no auto-repeat) call `activate` with the view's
// current index when it is valid. The shortcuts belong to the view and end with it.
void installActivationShortcuts(QAbstractItemView* view, const std::function<void(const QModelIndex&)>& activate);
