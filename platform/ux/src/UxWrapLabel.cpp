#include <UxWidgets/UxWrapLabel.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <cmath>

// The text laid out as the label holds it now (text, format, font, alignment, direction), rebuilt when one of
// them changed. Positions in it are those of QLabel's own document (the same text through the same parser),
// so a selection made here is kept by QLabel and read back from it.
struct UxWrapLabel::Text
{
    QTextDocument doc;
    QString text;
    bool rich = false;
    bool built = false;
    QFont font;
    Qt::Alignment alignment;
    Qt::LayoutDirection direction = Qt::LeftToRight;

    void update(const QLabel& label)
    {
        const bool isRich = label.textFormat() == Qt::RichText
                            || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
        if (built && text == label.text() && rich == isRich && font == label.font()
            && alignment == label.alignment() && direction == label.layoutDirection())
            return;
        built = true;
        text = label.text();
        rich = isRich;
        font = label.font();
        alignment = label.alignment();
        direction = label.layoutDirection();
        doc.setDocumentMargin(0);
        doc.setDefaultFont(font);
        QTextOption option(alignment & Qt::AlignHorizontal_Mask);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(direction);
        doc.setDefaultTextOption(option);
        if (rich)
            doc.setHtml(text);
        else
            doc.setPlainText(text);
    }
};

UxWrapLabel::UxWrapLabel(QWidget* parent)
    : UxWrapLabel(QString(), parent)
{
}

UxWrapLabel::UxWrapLabel(const QString& text, QWidget* parent)
    : UxLabel(text, parent)
{
    setWordWrap(true);
}

UxWrapLabel::~UxWrapLabel() = default;

bool UxWrapLabel::drawnAsQLabel(int width) const
{
    // QLabel's least width is that of its widest word.
    return text().isEmpty() || UxLabel::minimumSizeHint().width() <= width;
}

int UxWrapLabel::heightForWidth(int width) const
{
    if (drawnAsQLabel(width))
        return UxLabel::heightForWidth(width);
    const int frame = 2 * margin();
    const QMargins m = contentsMargins();
    const QTextDocument& doc = layoutFor(width - m.left() - m.right() - frame);
    return int(std::ceil(doc.size().height())) + m.top() + m.bottom() + frame;
}

QSize UxWrapLabel::sizeHint() const
{
    if (text().isEmpty())
        return UxLabel::sizeHint();
    // A QLabel's width, so that a layout places an ordinary text as before; the height of this label's lines.
    const int width = UxLabel::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize UxWrapLabel::minimumSizeHint() const
{
    if (text().isEmpty())
        return UxLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    const int frame = 2 * margin();
    const QFontMetrics fm = fontMetrics();
    return {qMin(sizeHint().width(), fm.height() + m.left() + m.right() + frame),
            fm.lineSpacing() + m.top() + m.bottom() + frame};
}

QTextDocument& UxWrapLabel::layoutFor(int width) const
{
    if (!m_text)
        m_text = std::make_unique<Text>();
    m_text->update(*this);
    // A new width only: every layout costs a pass over the text.
    if (m_text->doc.textWidth() != qMax(1, width))
        m_text->doc.setTextWidth(qMax(1, width));
    return m_text->doc;
}

QTextDocument& UxWrapLabel::laidOut(QPointF* origin) const
{
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextDocument& doc = layoutFor(area.width());
    if (origin) {
        // Placed as QLabel places its document: aligned in the area while it is shorter, else from the top.
        const qreal height = doc.size().height();
        qreal top = 0;
        if (height < area.height() && (alignment() & Qt::AlignBottom))
            top = area.height() - height;
        else if (height < area.height() && (alignment() & Qt::AlignVCenter))
            top = (area.height() - height) / 2;
        *origin = QPointF(area.left(), std::floor(area.top() + top));
    }
    return doc;
}

void UxWrapLabel::paintEvent(QPaintEvent* event)
{
    if (drawnAsQLabel(width())) {
        UxLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    drawFrame(&p);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QPointF origin;
    QTextDocument& doc = laidOut(&origin);
    p.setClipRect(area);
    p.translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    const QPalette::ColorGroup group =
        !isEnabled() ? QPalette::Disabled : (isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(group, foregroundRole()));
    context.clip = QRectF(area).translated(-origin);
    if (hasSelectedText()) {
        const int start = selectionStart();
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&doc);
        selection.cursor.setPosition(start);
        selection.cursor.setPosition(qMin(start + int(selectedText().size()), doc.characterCount() - 1),
                                     QTextCursor::KeepAnchor);
        const QPalette::ColorGroup shown = hasFocus() ? QPalette::Active : QPalette::Inactive;
        selection.format.setBackground(palette().brush(shown, QPalette::Highlight));
        selection.format.setForeground(palette().brush(shown, QPalette::HighlightedText));
        context.selections << selection;
    }
    doc.documentLayout()->draw(&p, context);
}

bool UxWrapLabel::selectable() const
{
    return textInteractionFlags() & Qt::TextSelectableByMouse;
}

int UxWrapLabel::positionAt(const QPoint& point) const
{
    QPointF origin;
    const QTextDocument& doc = laidOut(&origin);
    return qBound(0, doc.documentLayout()->hitTest(QPointF(point) - origin, Qt::FuzzyHit), doc.characterCount() - 1);
}

void UxWrapLabel::select(int anchor, int position)
{
    setSelection(qMin(anchor, position), qAbs(position - anchor));
    update();
}

void UxWrapLabel::mousePressEvent(QMouseEvent* event)
{
    if (!selectable() || event->button() != Qt::LeftButton || drawnAsQLabel(width())) {
        UxLabel::mousePressEvent(event);
        return;
    }
    const int at = positionAt(event->pos());
    int anchor = at;
    if ((event->modifiers() & Qt::ShiftModifier) && hasSelectedText()) {
        // Extends the selection from the end it was begun at.
        const int start = selectionStart();
        const int end = start + int(selectedText().size());
        anchor = (m_lastAnchor == end) ? end : start;
    }
    m_anchor = anchor;
    m_lastAnchor = anchor;
    select(anchor, at);
    event->accept();
}

void UxWrapLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!selectable() || event->button() != Qt::LeftButton || drawnAsQLabel(width())) {
        UxLabel::mouseDoubleClickEvent(event);
        return;
    }
    QTextCursor word(&laidOut());
    word.setPosition(positionAt(event->pos()));
    word.select(QTextCursor::WordUnderCursor);
    m_anchor = word.selectionStart();
    m_lastAnchor = m_anchor;
    select(word.selectionStart(), word.selectionEnd());
    event->accept();
}

void UxWrapLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_anchor < 0 || !(event->buttons() & Qt::LeftButton)) {
        UxLabel::mouseMoveEvent(event);
        return;
    }
    select(m_anchor, positionAt(event->pos()));
    event->accept();
}

void UxWrapLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_anchor < 0 || event->button() != Qt::LeftButton) {
        UxLabel::mouseReleaseEvent(event);
        return;
    }
    m_anchor = -1;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection()) {
        QTextCursor selected(&laidOut());
        selected.setPosition(selectionStart());
        selected.setPosition(selectionStart() + int(selectedText().size()), QTextCursor::KeepAnchor);
        clipboard->setText(selected.selection().toPlainText(), QClipboard::Selection);
    }
    event->accept();
}

#include "UxWidgets/moc_UxWrapLabel.cpp"
