#pragma once

#include "NavigationGuideContent.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class UxHintButton;
class UxLabel;

// Device-pixel measures of the drawn mouse at a guide scale and device pixel ratio.
struct NavigationGuideMouseMetrics
{
    int bodyWidth = 0;    // always odd
    int bodyHeight = 0;
    int wheelWidth = 0;   // always odd
    int wheelHeight = 0;
    int stroke = 0;       // d
    int oddStroke = 0;    // e
    int margin = 0;
};
NavigationGuideMouseMetrics navigationGuideMouseMetrics(double scalePercent, double devicePixelRatio);
// The odd integer nearest to x (of the two odd neighbours of an even rounding, the closer one); at least 1.
int navigationGuideOddLength(double x);

// The painted picture of one input: mouse with highlighted buttons or wheel, arrows, keycaps. Every length
// follows the scale (percent); colours come from the current theme at each paint.
class NavigationGuideInputGlyphWidget : public QWidget
{
    Q_OBJECT
public:
    NavigationGuideInputGlyphWidget(const NavigationGuideShortcut& shortcut, double scalePercent,
                                    QWidget* parent = nullptr);

    void setScale(double scalePercent);
    double scale() const { return m_scale; }
    int glyph() const { return m_glyph; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_glyph;
    double m_scale;
};

// One row of the guide: the glyph on the left, the action label (with a hint button for
// AdvanceToPointer) and the input text or texts on the right.
class NavigationShortcutTile : public QWidget
{
    Q_OBJECT
public:
    NavigationShortcutTile(const NavigationGuideShortcut& shortcut, double scalePercent, QWidget* parent = nullptr);

    // Ignored when equal (fuzzy); otherwise resizes the tile and its glyph.
    void setScale(double scalePercent);
    double scale() const { return m_scale; }
    NavigationGuideInputGlyphWidget* glyphWidget() const { return m_glyph; }
    UxLabel* actionLabel() const { return m_actionLabel; }
    UxHintButton* hintButton() const { return m_hint; }
    QList<UxLabel*> inputLabels() const { return m_inputLabels; }

private:
    void applySize();

    NavigationGuideShortcut m_shortcut;
    double m_scale;
    NavigationGuideInputGlyphWidget* m_glyph;
    UxLabel* m_actionLabel;
    UxHintButton* m_hint = nullptr;
    QList<UxLabel*> m_inputLabels;
};
