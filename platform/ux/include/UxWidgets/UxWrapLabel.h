#pragma once

#include <UxWidgets/UxLabel.h>

#include <memory>

class QTextDocument;

// A word-wrapped label that shows every character of its text: it wraps at word boundaries and, where a word
// is wider than its line (a folder's path, a name joined by underscores, a long number), inside the word. A
// QLabel wraps only at word boundaries: such a word runs past its right edge, and a layout, taking the word's
// width for the label's least, gives the label fewer lines than it shows.
//
// A text whose every word fits the label's width, in no more lines than it may show, stays QLabel's in every respect (layout, drawing, links,
// selection, caret). Otherwise the label lays the text out and draws it itself: its height for a width is that
// of its lines, any width holds the text (a glyph a line at worst), and text taller than the label shows from
// its first line. Text selectable by mouse (setTextInteractionFlags) is then selected on the lines as shown: a
// press and a drag, a double click for a word, Shift with a press to extend; selectedText(), hasSelectedText(),
// the context menu, the keyboard and the X11 selection work on that selection. There, links in rich text are
// not followed and no text cursor is drawn. Laying a text out costs about its length, however long its runs.
class UxWrapLabel : public UxLabel
{
    Q_OBJECT
public:
    explicit UxWrapLabel(QWidget* parent = nullptr);
    explicit UxWrapLabel(const QString& text, QWidget* parent = nullptr);
    ~UxWrapLabel() override;

    // Lines shown at most (0, the default: every line). Where the text needs more, the last line shown ends in
    // "…" and the tool tip, unless one is set, holds the whole text.
    void setMaximumLineCount(int lines);
    int maximumLineCount() const { return m_maxLines; }
    // Whether lines are left out at the label's width; the text as it shows then, plain, its mark included.
    bool isTextCut() const;
    QString shownText() const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Text;

    // Whether QLabel lays out and draws the text itself at `width`: every word of it fits.
    bool drawnAsQLabel(int width) const;
    // The width of the text area of the label `width` wide; whether lines are left out at `width`.
    int textWidthFor(int width) const;
    bool cutAt(int width) const;
    bool selectable() const;
    // The text as the label holds it now, laid out for `width`.
    QTextDocument& layoutFor(int width) const;
    // The text laid out for the label's text area; its origin in the label.
    QTextDocument& laidOut(QPointF* origin = nullptr) const;
    int positionAt(const QPoint& point) const;
    void select(int anchor, int position);

    mutable std::unique_ptr<Text> m_text;   // made when a text first needs it
    int m_maxLines = 0;
    int m_anchor = -1;       // where the selection the held mouse button makes began; -1 while none is held
    int m_lastAnchor = -1;   // where the last selection made by mouse began
};
