#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Placing top-level widgets from global logical coordinates. `reference` is an optional widget whose
// screen decides when the target rectangle lies on no screen; `sourceTag` names the caller in logs.
namespace ZornaWindowGeometryUtils {

// A top-level widget's geometry, or a child's rectangle mapped to global coordinates.
QRect globalGeometry(QWidget* widget);

// Moves a hidden top-level window to the screen of globalRect before it is placed; true when the
// screen was changed.
bool syncTopLevelScreenForGeometry(QWidget* window, const QRect& globalRect, const char* sourceTag,
                                   QWidget* reference = nullptr);

void applyTopLevelGeometry(QWidget* window, const QRect& globalRect, const char* sourceTag,
                           QWidget* reference = nullptr);
void moveTopLevelWindow(QWidget* window, const QPoint& globalPos, const char* sourceTag,
                        QWidget* reference = nullptr);
void resizeTopLevelWindow(QWidget* window, const QSize& size, const char* sourceTag,
                          QWidget* reference = nullptr);
void setTopLevelFixedSize(QWidget* window, const QSize& size, const char* sourceTag,
                          QWidget* reference = nullptr);

} // namespace ZornaWindowGeometryUtils
