#include <UxWidgets/UxWrapLabel.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>
#include <vector>

namespace {

const QString kCutMark = QString(QChar(0x2026));

// Lays a document's paragraphs out as QTextDocument does with WrapAtWordBoundaryOrAnywhere, at a cost that
// follows the text's length. QTextDocument's layout reads a run that has no break to its end for every line it
// fills from it, so such a run costs the square of its length. Here each line is first cut anywhere, which reads
// only the characters it holds; where that cut falls inside a word and the line holds an earlier break, the line
// is laid out again to that break, which reads at most to the end of the word. Paragraph margins, indents and
// alignment are kept; lists and tables are laid out as plain paragraphs. With a line limit, the last line allowed
// ends in a mark where text is left out.
class WrapLayout : public QAbstractTextDocumentLayout
{
public:
    explicit WrapLayout(QTextDocument* doc)
        : QAbstractTextDocumentLayout(doc)
    {
    }

    void setMaximumLines(int lines)
    {
        if (m_maxLines != lines) {
            m_maxLines = lines;
            m_dirty = true;
        }
    }

    // Whether text is left out; where the shown text ends then (a document position).
    bool cut() const
    {
        layOut();
        return m_cut;
    }
    int shownEnd() const
    {
        layOut();
        return m_shownEnd;
    }

    void draw(QPainter* painter, const PaintContext& context) override
    {
        layOut();
        painter->save();
        painter->setPen(context.palette.color(QPalette::Text));
        for (const Laid& laid : m_laid) {
            QVector<QTextLayout::FormatRange> selections;
            for (const Selection& selection : context.selections) {
                const int start = qMax(selection.cursor.selectionStart() - laid.block.position(), 0);
                const int end = qMin(selection.cursor.selectionEnd() - laid.block.position(), laid.block.length() - 1);
                if (end > start)
                    selections.append({start, end - start, selection.format});
            }
            laid.block.layout()->draw(painter, QPointF(), selections, context.clip);
        }
        if (m_cut) {
            painter->setFont(document()->defaultFont());
            painter->drawText(m_markAt, kCutMark);
        }
        painter->restore();
    }

    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override
    {
        layOut();
        for (int i = 0; i < int(m_laid.size()); ++i) {
            const Laid& laid = m_laid[i];
            const bool last = i + 1 == int(m_laid.size());
            if (point.y() >= laid.rect.bottom() && !last)
                continue;
            const QTextLayout* layout = laid.block.layout();
            const QPointF local = point - layout->position();
            for (int l = 0; l < layout->lineCount(); ++l) {
                const QTextLine line = layout->lineAt(l);
                if (local.y() >= line.y() + line.height() && l + 1 < layout->lineCount())
                    continue;
                if (accuracy == Qt::ExactHit && !line.naturalTextRect().contains(local))
                    return -1;
                return laid.block.position() + line.xToCursor(local.x());
            }
            return laid.block.position();
        }
        return accuracy == Qt::ExactHit ? -1 : 0;
    }

    int pageCount() const override { return 1; }

    QSizeF documentSize() const override
    {
        layOut();
        return m_size;
    }

    QRectF frameBoundingRect(QTextFrame*) const override
    {
        layOut();
        return QRectF(QPointF(), m_size);
    }

    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        layOut();
        for (const Laid& laid : m_laid)
            if (laid.block == block)
                return laid.rect;
        return {};
    }

protected:
    void documentChanged(int, int, int) override { m_dirty = true; }

private:
    struct Laid {
        QTextBlock block;
        QRectF rect;
    };

    void layOut() const
    {
        const qreal width = document()->textWidth();
        if (!m_dirty && width == m_width)
            return;
        m_dirty = false;
        m_width = width;
        m_laid.clear();
        m_cut = false;
        m_shownEnd = document()->characterCount() - 1;
        const qreal margin = document()->documentMargin();
        const QTextOption defaults = document()->defaultTextOption();
        const qreal markWidth = QFontMetricsF(document()->defaultFont()).horizontalAdvance(kCutMark);
        qreal y = margin;
        qreal previousBottom = -1;   // bottom margin of the paragraph above; none above the first
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            QTextLayout* layout = block.layout();
            const QTextBlockFormat format = block.blockFormat();
            // Between paragraphs the larger of the two margins, as QTextDocument collapses them; none above the
            // first or below the last.
            if (previousBottom >= 0)
                y += qMax(previousBottom, format.topMargin());
            previousBottom = format.bottomMargin();
            const Qt::LayoutDirection direction =
                format.hasProperty(QTextFormat::LayoutDirection) ? format.layoutDirection() : defaults.textDirection();
            QTextOption option = defaults;
            option.setTextDirection(direction == Qt::LayoutDirectionAuto ? block.textDirection() : direction);
            const Qt::Alignment alignment = format.hasProperty(QTextFormat::BlockAlignment)
                                                ? format.alignment()
                                                : defaults.alignment();
            option.setAlignment(QStyle::visualAlignment(option.textDirection(), alignment));
            const qreal left = margin + format.leftMargin() + format.indent() * document()->indentWidth();
            const qreal lineWidth = qMax<qreal>(1, width - left - margin - format.rightMargin());
            const QString text = block.text();
            QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
            layout->setPosition(QPointF(0, y));
            layout->beginLayout();
            qreal blockHeight = 0;   // where the next line goes
            qreal blockBottom = 0;
            for (;;) {
                QTextLine line = layout->createLine();
                if (!line.isValid())
                    break;
                const qreal indent = layout->lineCount() == 1 ? format.textIndent() : 0;
                const bool lastAllowed = m_maxLines > 0 && lines + 1 == m_maxLines;
                setWidth(layout, option, line, lineWidth - indent, breaks, text.size());
                int end = line.textStart() + line.textLength();
                if (lastAllowed && (end < text.size() || block.next().isValid())) {
                    // Text goes on below the last line allowed: the line makes room for the mark.
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    layout->setTextOption(option);
                    line.setLineWidth(qMax<qreal>(1, lineWidth - indent - markWidth));
                    end = line.textStart() + line.textLength();
                    m_cut = true;
                    m_shownEnd = block.position() + end;
                    const qreal x = line.cursorToX(end);
                    m_markAt = QPointF(left + indent + (option.textDirection() == Qt::RightToLeft ? x - markWidth : x),
                                       y + blockHeight + line.ascent());
                }
                line.setPosition(QPointF(left + indent, blockHeight));
                // Stacked as QTextDocument stacks its lines: by the font's line spacing, leading included; the
                // paragraph ends below the last line's descent.
                blockBottom = qMax(blockBottom, blockHeight + line.ascent() + line.descent());
                blockHeight += line.ascent() + line.descent() + line.leading();
                ++lines;
                if (m_cut)
                    break;
            }
            layout->endLayout();
            blockHeight = qMax(blockHeight, blockBottom);
            m_laid.push_back({block, QRectF(0, y, width, blockHeight)});
            y += blockHeight;
            if (m_cut) {
                for (QTextBlock rest = block.next(); rest.isValid(); rest = rest.next())
                    rest.layout()->clearLayout();
                break;
            }
        }
        y += margin;
        m_size = QSizeF(width, y);
    }

    // Lays `line` out `width` wide: cut anywhere first; again at the line's last break when that cut falls
    // inside a word and the line holds an earlier break.
    static void setWidth(QTextLayout* layout, QTextOption& option, QTextLine& line, qreal width,
                         QTextBoundaryFinder& breaks, int length)
    {
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout->setTextOption(option);
        line.setLineWidth(width);
        const auto breakAt = [&breaks](int position) {
            breaks.setPosition(position);
            return breaks.isAtBoundary();
        };
        const int start = line.textStart();
        const int end = start + line.textLength();
        if (end >= length || breakAt(end))
            return;
        int earlier = end - 1;
        while (earlier > start && !breakAt(earlier))
            --earlier;
        if (earlier <= start)
            return;   // a word wider than the line: it stays cut anywhere
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        line.setLineWidth(width);
    }

    int m_maxLines = 0;
    mutable bool m_dirty = true;
    mutable qreal m_width = -1;
    mutable std::vector<Laid> m_laid;
    mutable QSizeF m_size;
    mutable bool m_cut = false;
    mutable int m_shownEnd = 0;
    mutable QPointF m_markAt;
};

} // namespace

// The text laid out as the label holds it now (text, format, font, alignment, direction, line limit), rebuilt
// when one of them changed. Positions in it are those of QLabel's own document (the same text through the same
// parser), so a selection made here is kept by QLabel and read back from it.
struct UxWrapLabel::Text
{
    QTextDocument doc;
    WrapLayout* layout;
    QString text;
    bool rich = false;
    bool built = false;
    QFont font;
    Qt::Alignment alignment;
    Qt::LayoutDirection direction = Qt::LeftToRight;

    Text()
        : layout(new WrapLayout(&doc))
    {
        doc.setDocumentLayout(layout);
    }

    void update(const QLabel& label, int maxLines)
    {
        layout->setMaximumLines(maxLines);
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

void UxWrapLabel::setMaximumLineCount(int lines)
{
    lines = qMax(0, lines);
    if (m_maxLines == lines)
        return;
    m_maxLines = lines;
    updateGeometry();
    update();
}

int UxWrapLabel::textWidthFor(int width) const
{
    const QMargins m = contentsMargins();
    return width - m.left() - m.right() - 2 * margin();
}

bool UxWrapLabel::cutAt(int width) const
{
    if (m_maxLines <= 0 || text().isEmpty())
        return false;
    layoutFor(textWidthFor(width));
    return m_text->layout->cut();
}

bool UxWrapLabel::isTextCut() const
{
    return cutAt(width());
}

QString UxWrapLabel::shownText() const
{
    if (text().isEmpty())
        return {};
    QTextDocument& doc = layoutFor(textWidthFor(width()));
    if (!m_text->layout->cut())
        return doc.toPlainText();
    QTextCursor shown(&doc);
    shown.setPosition(m_text->layout->shownEnd(), QTextCursor::KeepAnchor);
    return shown.selection().toPlainText() + kCutMark;
}

bool UxWrapLabel::drawnAsQLabel(int width) const
{
    // QLabel's least width is that of its widest word; QLabel never leaves lines out.
    return text().isEmpty() || (UxLabel::minimumSizeHint().width() <= width && !cutAt(width));
}

int UxWrapLabel::heightForWidth(int width) const
{
    if (drawnAsQLabel(width))
        return UxLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    const QTextDocument& doc = layoutFor(textWidthFor(width));
    return int(std::ceil(doc.size().height())) + m.top() + m.bottom() + 2 * margin();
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
    m_text->update(*this, m_maxLines);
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

bool UxWrapLabel::event(QEvent* event)
{
    // Where lines are left out, the tool tip holds the whole text.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isTextCut()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), laidOut().toPlainText(), this);
        return true;
    }
    return UxLabel::event(event);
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
