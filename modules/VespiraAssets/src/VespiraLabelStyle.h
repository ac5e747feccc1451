#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;
class UxLabel;

// Small label and flyout helpers of the cloud core's widgets. GUI thread only.
namespace VespiraLabelStyle {

// The theme system colour of captions and secondary texts.
inline constexpr int CaptionColor = 4;

// Gives the label theme system colour `colorId` now and after every theme change (light and dark).
void setSystemColor(UxLabel* label, int colorId);
// Shows `text` cut at the right to `width` px (a negative width counts as 0); when the text was shortened
// the full text becomes the tool tip, otherwise the tool tip is cleared.
void setElidedText(QLabel* label, const QString& text, int width);

// The 448 px wide, transparent content of a cloud flyout with its vertical layout (margins 24, spacing 16,
// minimum-size constraint), handed out through `layout`.
QWidget* createFlyoutContent(QWidget* parent, QVBoxLayout** layout);

} // namespace VespiraLabelStyle
