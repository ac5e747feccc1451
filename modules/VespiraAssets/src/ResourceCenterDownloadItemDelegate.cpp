/*
 * Paints the rows of a download list and handles their inline action buttons and tool tips.
 * computeRowLayout builds each row's title, details, state and actions columns from the option
 * rect and the model's roles, and realDraw, hit testing, editorEvent and the tool tips all call it
 * again, so they agree on where things are. The widths of the details, completed-state and actions
 * columns are measured across all rows under the index's parent and cached by font and label text;
 * model signals clear those caches. One looping animation drives the busy progress bars: painting
 * records each busy bar, and each animation step repaints only the bars that are still busy and
 * visible, stopping once none are left.
 */
#include "ResourceCenterDownloadItemDelegate.h"

#include "DownloadCenterItems.h"

#include <ResourceCenterColumnWidths.h>

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTag.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVariantAnimation>

using namespace ResourceCenterDownloadCenter;

namespace {

// Fixed row height passed through sizeHint; with the 12 px top and bottom insets of
// computeRowLayout it leaves a 76 px content area for the three text lines.
constexpr int kRowHeight = 100;
// Typography style ids: kBodyStyle for ordinary text; kStrongStyle for the data-set value, failure
// text and the bold label in rich tool tips.
constexpr int kBodyStyle = 2;
constexpr int kStrongStyle = 3;

// Exists only to give tr() the ResourceCenterCardViewModel context, so the "Current" tag uses that
// context's translation.
struct CardText
{
    Q_DECLARE_TR_FUNCTIONS(ResourceCenterCardViewModel)
};

QString currentTagText()
{
    return CardText::tr("Current");
}

QColor themeColor(int id)
{
    return UxTheme::getInstance()->getCurrentModeSystemColor(id);
}

int roundUp4(int value)
{
    // Rounds up to a multiple of 4: 201 and 204 both give 204, 205 gives 208.
    return (value + 3) / 4 * 4;
}

int advance(const QFontMetrics& metrics, const QString& text)
{
    return metrics.horizontalAdvance(text);
}

bool validRect(const QRect& rect)
{
    // The same test as QRect::isValid: width and height of at least 1. A title rect whose right
    // edge was set to left - 1 for the Current tag fails it, so drawText paints nothing there.
    return rect.right() >= rect.left() && rect.bottom() >= rect.top();
}

void drawText(QPainter* painter, const QRect& rect, const QString& text, int style, int color, Qt::TextElideMode elide,
              int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine)
{
    // Invalid rects and empty text draw nothing. The text is elided to the rect's width in the
    // style's own font, and the painter state is restored so the font and pen do not carry over to
    // later drawing.
    if (!validRect(rect) || text.isEmpty())
        return;
    const QFont font = UxTypography::getFont(style);
    const QString shown = QFontMetrics(font).elidedText(text, elide, qMax(0, rect.width()));
    painter->save();
    painter->setFont(font);
    painter->setPen(themeColor(color));
    UxFluentDraw::drawControlText(painter, QRectF(rect), shown, flags);
    painter->restore();
}

// The three text lines of a content rect: equal heights 8 px apart, the remainder on the first lines.
void splitTextLines(const QRect& content, QRect lines[3])
{
    // Example: a 76 px content height leaves t = 60, so the lines are 20, 20 and 20 px tall and
    // start at offsets 0, 28 and 56. At 77 px, t = 61 and the heights are 21, 20 and 20. Below 16
    // px all three lines get zero height.
    const int t = qMax(0, content.height() - 16);
    const int base = t / 3;
    const int rem = t % 3;
    const int h0 = base + (rem >= 1 ? 1 : 0);
    const int h1 = base + (rem == 2 ? 1 : 0);
    lines[0] = QRect(content.left(), content.top(), content.width(), h0);
    lines[1] = QRect(content.left(), lines[0].top() + h0 + 8, content.width(), h1);
    lines[2] = QRect(content.left(), lines[1].top() + h1 + 8, content.width(), base);
}

// `column`'s horizontal extent on `line`.
QRect onLine(const QRect& column, const QRect& line)
{
    return QRect(column.left(), line.top(), column.width(), line.height());
}

QString roleText(const QModelIndex& index, int role)
{
    return index.data(role).toString();
}

bool roleBool(const QModelIndex& index, int role)
{
    return index.data(role).toBool();
}

// Indexed in step with detailLabels() and the tool tip's detailKeys; the third entry (data set) is
// drawn in kStrongStyle by detailStyle.
const int kDetailRoles[3] = {OrganizationRole, ProjectRole, DataSetRole};

int detailStyle(int line)
{
    return line == 2 ? kStrongStyle : kBodyStyle;
}

UxDelegateIconButtonData makeActionButton(int glyph, const QString& id, bool destructive, const QString& label,
                                          const QStringList& widthLabels)
{
    // An empty label falls back to actionLabel(id). The id stored in data is what editorEvent
    // emits and what the tool tip compares. widthLabels is passed through unchanged, so buttons
    // built with the same list (l1 or l2) share it.
    UxDelegateIconButtonData button;
    button.icon = UxIcon::getFluentIcon(glyph, 16, 16, 16);
    button.text = label.isEmpty() ? ResourceCenterDownloadItemDelegate::actionLabel(id) : label;
    button.widthLabels = widthLabels;
    button.mode = 3;
    button.visible = true;
    button.enabled = true;
    button.destructive = destructive;
    button.data = id;
    return button;
}

QSize iconSize()
{
    // The same icon size is used to measure buttons in actionColumnWidth and to lay them out, so
    // measured widths match the painted ones.
    const int size = getUxButtonMetrics(1).iconSize;
    return QSize(size, size);
}

QString richToolTip(const QString& label, const QString& value)
{
    // Both the label and the value are HTML-escaped here, so callers pass raw text. The label
    // takes the HTML weight of kStrongStyle.
    return QStringLiteral("<span style=\"font-weight:%1;\">%2</span><br/>%3")
        .arg(UxTypography::getTextHtmlWeight(kStrongStyle), label.toHtmlEscaped(), value.toHtmlEscaped());
}

void setLongForm(UxToolTipContent* content)
{
    // Long tool tips wrap at 384 px. getItemToolTipContentAt resets these two fields on every
    // call, so a reused content does not keep them.
    content->preferredTextWidth = 384;
    content->wrap = true;
}

bool elidedAt(const QString& text, int style, Qt::TextElideMode mode, int width)
{
    // True when the text does not fit the width. Callers pass the style and elide mode the text is
    // painted with, so a tool tip appears exactly when the painted text is truncated.
    return QFontMetrics(UxTypography::getFont(style)).elidedText(text, mode, qMax(0, width)) != text;
}

} // namespace

ResourceCenterDownloadItemDelegate::ResourceCenterDownloadItemDelegate(QAbstractItemView* parent)
    : UxDelegateBase(parent)
{
    setLeftRightMargin(0); // rows paint edge to edge; the row layout keeps its own padding
    // With no parent view there is no event filter and no model connection. Only the model the
    // view has at construction is connected; a model set on the view later does not invalidate the
    // caches.
    if (parent) {
        // The viewport filter lets hide, leave, focus-out and window deactivation clear hover and
        // press state, and lets a hide stop the busy animation.
        parent->viewport()->installEventFilter(this);
        if (QAbstractItemModel* model = parent->model()) {
            // dataChanged goes through a role filter; row insertion, removal and reset always
            // clear the cached column widths because the measured set of rows has changed.
            connect(model, &QAbstractItemModel::dataChanged, this,
                    &ResourceCenterDownloadItemDelegate::handleModelDataChanged);
            connect(model, &QAbstractItemModel::rowsInserted, this,
                    &ResourceCenterDownloadItemDelegate::invalidateLayoutCaches);
            connect(model, &QAbstractItemModel::rowsRemoved, this,
                    &ResourceCenterDownloadItemDelegate::invalidateLayoutCaches);
            connect(model, &QAbstractItemModel::modelReset, this,
                    &ResourceCenterDownloadItemDelegate::invalidateLayoutCaches);
            // Stopped before the reset so m_busyBars holds no persistent indexes from the old
            // model contents.
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                    &ResourceCenterDownloadItemDelegate::stopBusyAnimation);
        }
    }
    // A 0 to 1 value that loops forever (loop count -1), with a duration of at least 1 ms. It is
    // only started by realDraw when a busy row is painted, and each value change repaints the
    // recorded busy bars.
    m_busyAnimation = new QVariantAnimation(this);
    m_busyAnimation->setStartValue(0.0);
    m_busyAnimation->setEndValue(1.0);
    m_busyAnimation->setDuration(qMax(1, UxProgressBar::getBusyAnimationDuration()));
    m_busyAnimation->setLoopCount(-1);
    connect(m_busyAnimation, &QVariantAnimation::valueChanged, this,
            &ResourceCenterDownloadItemDelegate::advanceBusyAnimation);
}

ResourceCenterDownloadItemDelegate::~ResourceCenterDownloadItemDelegate() = default;

QAbstractItemView* ResourceCenterDownloadItemDelegate::view() const
{
    // Null when the delegate's parent is not an item view; every caller checks for that.
    return qobject_cast<QAbstractItemView*>(parent());
}

QSize ResourceCenterDownloadItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows have a fixed height of 100 and the option's width; applyTreeViewAnimationHeight may
    // adjust the height.
    return applyTreeViewAnimationHeight(option, index, QSize(option.rect.width(), kRowHeight));
}

bool ResourceCenterDownloadItemDelegate::hasProgressLine(const QModelIndex& index)
{
    // Rows that are not completed always show a progress line; completed rows show it only while
    // MaterializingRole is set. An invalid index has none.
    if (!index.isValid())
        return false;
    return roleBool(index, CompletedRole) ? roleBool(index, MaterializingRole) : true;
}

QStringList ResourceCenterDownloadItemDelegate::detailLabels()
{
    // The order must match kDetailRoles: organization, project, data set.
    return {tr("Organization"), tr("Project"), tr("Data Set")};
}

QString ResourceCenterDownloadItemDelegate::actionLabel(const QString& id)
{
    // An unknown id gives an empty string. actionColumnWidth puts these labels in its cache key,
    // so changing a translation causes the column to be measured again.
    if (id == QLatin1String("open"))
        return tr("Open");
    if (id == QLatin1String("locate"))
        return tr("Open Folder");
    if (id == QLatin1String("delete"))
        return tr("Delete...");
    if (id == QLatin1String("pause"))
        return tr("Pause");
    if (id == QLatin1String("resume"))
        return tr("Resume");
    if (id == QLatin1String("retry"))
        return tr("Retry");
    if (id == QLatin1String("stop"))
        return tr("Stop");
    return QString();
}

// ---------------------------------------------------------------------------------------------------------
// Geometry

DownloadRowLayout ResourceCenterDownloadItemDelegate::computeRowLayout(const QStyleOptionViewItem& option,
                                                                      const QModelIndex& index) const
{
    // Insets of 24 px left and right and 12 px top and bottom; a 100 px row leaves 76 px of
    // content height.
    DownloadRowLayout layout;
    layout.content = option.rect.adjusted(24, 12, -24, -12);
    const QRect& content = layout.content;
    const bool completed = roleBool(index, CompletedRole);
    const int actions = actionColumnWidth(option, index, completed);
    QList<DownloadColumnSpec> specs;
    // Completed and active rows use different column specs. In both, the details column is sized
    // from detailsColumnWidth and every value of the actions spec is the measured actions width.
    if (completed) {
        specs = {{200, 320, 320, 0, 3},
                 {200, detailsColumnWidth(index), detailsColumnWidth(index), 0, 3},
                 {200, completedStateColumnWidth(index), completedStateColumnWidth(index), 0, 2},
                 {actions, actions, actions, 0, 0}};
    } else {
        specs = {{200, 320, 480, 3, 3},
                 {200, detailsColumnWidth(index), detailsColumnWidth(index), 0, 3},
                 {240, 320, 480, 2, 1},
                 {actions, actions, actions, 0, 0}};
    }
    // The 48 px taken off are the gaps between columns: 24 before details, then 12 before state
    // and 12 before actions, matching the positions computed below.
    const int available = qMax(0, content.width() - 48);
    DownloadColumnWidths widths = distributeColumnWidths(available, specs);
    // On overflow the title, details and state minimums drop to 160, 144 and 176 and the widths
    // are distributed again. Whatever the second pass returns is used, even if it still overflows.
    if (widths.overflow > 0) {
        specs[0].minimum = 160;
        specs[1].minimum = 144;
        specs[2].minimum = 176;
        widths = distributeColumnWidths(available, specs);
    }
    // A missing or negative width becomes 0, so the column rects never get a negative width.
    const auto width = [&](int i) { return qMax(0, widths.widths.value(i, 0)); };
    const QRect titleColumn(content.left(), content.top(), width(0), content.height());
    const QRect detailsColumn(titleColumn.left() + titleColumn.width() + 24, content.top(), width(1), content.height());
    const QRect stateColumn(detailsColumn.left() + detailsColumn.width() + 12, content.top(), width(2),
                            content.height());
    const QRect actionsColumn(stateColumn.left() + stateColumn.width() + 12, content.top(), width(3), content.height());

    QRect lines[3];
    splitTextLines(content, lines);

    // A square slot of up to 16 px at the title's left holds a dot of up to 8 px, centred across
    // the slot and down the column. With a 300 px title column the dot sits 4 px in, and the title
    // text starts 20 px in (slot plus 4).
    const int a = qMin(titleColumn.width(), 16);
    const int d = qMin(a, 8);
    layout.unreadDot = QRect(titleColumn.left() + (a - d) / 2, (titleColumn.top() + titleColumn.bottom()) / 2 - d / 2,
                             d, d);
    QRect titleArea = titleColumn;
    titleArea.setLeft(titleColumn.left() + qMin(titleColumn.width(), a + 4));
    layout.title = onLine(titleArea, lines[0]);
    // The tag is right-aligned on the title line and centred vertically. The title's right edge
    // moves left by the tag width plus 8 px; for a 60 px tag that is 68 px. If that would pass the
    // left edge, right becomes left - 1, so the title is not drawn at all.
    if (completed && roleBool(index, CurrentRole)) {
        const QSize tag = UxTag::getTagSizeHint(currentTagText(), UxTypography::getFont(kBodyStyle), 4);
        layout.currentTag = QRectF(layout.title.right() - tag.width() + 1,
                                   layout.title.top() + (layout.title.height() - tag.height()) * 0.5, tag.width(),
                                   tag.height());
        const int right = layout.title.right() - (tag.width() + 8);
        layout.title.setRight(right < layout.title.left() ? layout.title.left() - 1 : right);
    }
    // The line and value rects are the same rect; the tool tip tests position against the line and
    // elision against the value rect.
    layout.resultTypeLine = layout.resultTypeValue = onLine(titleArea, lines[1]);
    layout.dataFormatLine = layout.dataFormatValue = onLine(titleArea, lines[2]);

    const QFontMetrics body(UxTypography::getFont(kBodyStyle));
    const QStringList labels = detailLabels();
    for (int i = 0; i < 3; ++i) {
        const QRect line = onLine(detailsColumn, lines[i]);
        layout.detailLabelLines << line;
        QRect value = line;
        // The value starts after the label's advance plus 8 px, with at least 56 px and at most
        // the line width. A 30 px label gives 56; a 70 px label gives 78.
        value.setLeft(line.left() + qMin(line.width(), qMax(advance(body, labels.at(i)) + 8, 56)));
        layout.detailValueRects << value;
    }

    layout.stateLine0 = onLine(stateColumn, lines[0]);
    layout.stateLine2 = onLine(stateColumn, lines[2]);
    if (hasProgressLine(index)) {
        const int percentWidth = qMin(48, stateColumn.width());
        layout.percentText = QRect(stateColumn.left() + stateColumn.width() - percentWidth, lines[1].top(),
                                   percentWidth, lines[1].height());
        layout.progressBar = QRect(stateColumn.left(), lines[1].top(),
                                   qMax(0, layout.percentText.left() - stateColumn.left() - 12), lines[1].height());
    } else {
        layout.stateLine1 = onLine(stateColumn, lines[1]);
    }
    layout.actionsColumn = actionsColumn;
    layout.detailsColumn = detailsColumn;
    return layout;
}

// Cached by font and label text only, not by model content, so changes to the detail values reach
// it through handleModelDataChanged and the row signals. Values are measured over every row in the
// index's column under its parent, the data-set value in the strong font. Example: labels at most
// 70 px give 78 and values at most 150 px give roundUp4(78 + 150 + 24) = 252, inside the 200 to
// 400 bound.
int ResourceCenterDownloadItemDelegate::detailsColumnWidth(const QModelIndex& index) const
{
    const QFont font = UxTypography::getFont(kBodyStyle);
    const QStringList labels = detailLabels();
    const QString key = labels.join(QLatin1Char('\n'));
    if (m_detailsWidth.valid && m_detailsWidth.font == font && m_detailsWidth.keyText == key)
        return m_detailsWidth.width;
    // Counts real measurements, as opposed to cache hits.
    ++m_measureCount;
    const QFontMetrics body(font);
    const QFontMetrics strong(UxTypography::getFont(kStrongStyle));
    int valueWidth = 0;
    if (const QAbstractItemModel* model = index.model()) {
        const QModelIndex parent = index.parent();
        const int rows = model->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex cell = model->index(row, index.column(), parent);
            for (int i = 0; i < 3; ++i) {
                const QString text = roleText(cell, kDetailRoles[i]).trimmed();
                if (!text.isEmpty())
                    valueWidth = qMax(valueWidth, advance(i == 2 ? strong : body, text));
            }
        }
    }
    int labelWidth = 0;
    for (const QString& label : labels)
        labelWidth = qMax(labelWidth, advance(body, label));
    labelWidth = qMax(56, labelWidth + 8);
    m_detailsWidth = {true, font, key, qBound(200, roundUp4(labelWidth + valueWidth + 24), 400)};
    return m_detailsWidth.width;
}

// Only completed rows are measured. The state text is measured in the strong font where the delete
// failed, matching how realDraw paints it. The key text is empty, so only the font and
// invalidation decide reuse. A longest text of 380 px gives roundUp4(404) = 404, clamped to 400.
int ResourceCenterDownloadItemDelegate::completedStateColumnWidth(const QModelIndex& index) const
{
    const QFont font = UxTypography::getFont(kBodyStyle);
    if (m_completedStateWidth.valid && m_completedStateWidth.font == font)
        return m_completedStateWidth.width;
    ++m_measureCount;
    const QFontMetrics body(font);
    const QFontMetrics strong(UxTypography::getFont(kStrongStyle));
    int largest = 0;
    if (const QAbstractItemModel* model = index.model()) {
        const QModelIndex parent = index.parent();
        const int rows = model->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex cell = model->index(row, index.column(), parent);
            if (!roleBool(cell, CompletedRole))
                continue;
            for (int role : {StatusTextRole, CompletedAtTextRole, LocalPathRole})
                largest = qMax(largest, advance(body, roleText(cell, role).trimmed()));
            largest = qMax(largest, advance(roleBool(cell, DeleteFailedRole) ? strong : body,
                                            roleText(cell, StateTextRole).trimmed()));
        }
    }
    m_completedStateWidth = {true, font, QString(), qBound(200, roundUp4(largest + 24), 400)};
    return m_completedStateWidth.width;
}

int ResourceCenterDownloadItemDelegate::actionColumnWidth(const QStyleOptionViewItem& option, const QModelIndex& index,
                                                          bool completed) const
{
    // Completed and active rows have separate caches because their button sets differ. The key
    // covers every action label, including "Retry Delete...", so a label change is measured again.
    WidthCache& cache = completed ? m_completedActionsWidth : m_activeActionsWidth;
    const QFont font = UxTypography::getFont(kBodyStyle);
    QStringList keyParts;
    for (const char* id : {"open", "retry", "locate", "delete", "pause", "resume", "stop"})
        keyParts << actionLabel(QLatin1String(id));
    keyParts << tr("Retry Delete...");
    const QString key = keyParts.join(QLatin1Char('\n'));
    if (cache.valid && cache.font == font && cache.keyText == key)
        return cache.width;
    ++m_measureCount;
    const UxButtonMetrics metrics = getUxButtonMetrics(1);
    int largest = 0;
    if (const QAbstractItemModel* model = index.model()) {
        const QModelIndex parent = index.parent();
        const int rows = model->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex cell = model->index(row, index.column(), parent);
            if (roleBool(cell, CompletedRole) != completed)
                continue;
            // Buttons with no width are skipped and add no spacing. With two buttons of 80 and 90
            // px, spacing 4 and padding 8, the strip is 174, plus 16 is 190, which rounds to 192
            // and meets the 192 minimum.
            int strip = 0;
            int count = 0;
            for (const UxDelegateIconButtonData& button : rowActions(cell)) {
                const int w = UxInlineActionButtonHelper::buttonWidth(option, button, iconSize(), 1);
                if (w <= 0)
                    continue;
                strip += w + (count > 0 ? metrics.spacing : 0);
                ++count;
            }
            largest = qMax(largest, strip);
        }
    }
    cache = {true, font, key, qMax(192, roundUp4(qMax(0, largest + 2 * metrics.horizontalPadding)))};
    return cache.width;
}

void ResourceCenterDownloadItemDelegate::invalidateLayoutCaches()
{
    // All four caches are cleared together and the whole viewport is repainted, because a width
    // change moves the columns of every row.
    m_detailsWidth.valid = false;
    m_completedStateWidth.valid = false;
    m_activeActionsWidth.valid = false;
    m_completedActionsWidth.valid = false;
    if (QAbstractItemView* v = view(); v && v->viewport())
        v->viewport()->update();
}

void ResourceCenterDownloadItemDelegate::repaintRow(const QModelIndex& index)
{
    QAbstractItemView* v = view();
    if (!v || !v->viewport() || !index.isValid())
        return;
    // Repaints only this row's visual rect, not the whole viewport.
    v->viewport()->update(v->visualRect(index));
}

void ResourceCenterDownloadItemDelegate::handleModelDataChanged(const QModelIndex&, const QModelIndex&,
                                                               const QVector<int>& roles)
{
    // These are the roles that feed the cached widths or the button set. An empty role list means
    // every role may have changed; other roles, such as the progress percent, leave the caches
    // alone.
    static const QSet<int> layoutRoles{OrganizationRole,   ProjectRole,          DataSetRole,
                                       CompletedRole,      StatusTextRole,       CompletedAtTextRole,
                                       LocalPathRole,      StateTextRole,        CanOpenRole,
                                       CanLocateRole,      DeleteVisibleRole,    DeleteEnabledRole,
                                       DeletingRole,       DeleteFailedRole,     DeleteTextRole,
                                       LocalDataPresentRole, FailedRole,         CurrentRole,
                                       OpeningRole,        CanPauseRole,         CanResumeRole,
                                       CanRetryRole,       CanStopRole};
    bool relevant = roles.isEmpty();
    for (int role : roles) {
        if (layoutRoles.contains(role)) {
            relevant = true;
            break;
        }
    }
    if (relevant)
        invalidateLayoutCaches();
}

// ---------------------------------------------------------------------------------------------------------
// Buttons

QList<UxDelegateIconButtonData> ResourceCenterDownloadItemDelegate::rowActions(const QModelIndex& index)
{
    // The order of the buttons is their index, which layouts, hit tests, editorEvent and the tool
    // tip all use, so it has to stay the same for a given row state. Completed rows offer open,
    // retry, locate and delete; active rows offer pause, resume, retry and stop.
    QList<UxDelegateIconButtonData> buttons;
    if (!index.isValid())
        return buttons;
    if (roleBool(index, CompletedRole)) {
        // RetryTextRole supplies the retry label on completed rows; when it is empty,
        // makeActionButton falls back to "Retry".
        const QString retryText = roleText(index, RetryTextRole);
        const QStringList l1{actionLabel(QStringLiteral("open")), actionLabel(QStringLiteral("retry")), retryText};
        if (roleBool(index, CanOpenRole))
            buttons << makeActionButton(0xE8E5, QStringLiteral("open"), false, QString(), l1);
        if (roleBool(index, CanRetryRole))
            buttons << makeActionButton(0xE895, QStringLiteral("retry"), false, retryText, l1);
        if (roleBool(index, CanLocateRole)) {
            UxDelegateIconButtonData locate = makeActionButton(0xE838, QStringLiteral("locate"), false, QString(), {});
            locate.toolTip = tr("Open containing folder");
            buttons << locate;
        }
        if (roleBool(index, DeleteVisibleRole)) {
            // Delete is marked destructive only while local data exists, and its label becomes
            // "Retry Delete..." after a failed delete that left data behind. It is enabled only as
            // DeleteEnabledRole says.
            const bool localData = roleBool(index, LocalDataPresentRole);
            QString label = roleText(index, DeleteTextRole);
            if (roleBool(index, DeleteFailedRole) && localData)
                label = tr("Retry Delete...");
            UxDelegateIconButtonData remove = makeActionButton(0xE74D, QStringLiteral("delete"), localData, label, {});
            remove.enabled = roleBool(index, DeleteEnabledRole);
            buttons << remove;
        }
        return buttons;
    }
    const QStringList l2{actionLabel(QStringLiteral("pause")), actionLabel(QStringLiteral("resume")),
                         actionLabel(QStringLiteral("retry"))};
    if (roleBool(index, CanPauseRole))
        buttons << makeActionButton(0xE769, QStringLiteral("pause"), false, QString(), l2);
    if (roleBool(index, CanResumeRole))
        buttons << makeActionButton(0xE768, QStringLiteral("resume"), false, QString(), l2);
    if (roleBool(index, CanRetryRole))
        buttons << makeActionButton(0xE895, QStringLiteral("retry"), false, QString(), l2);
    if (roleBool(index, CanStopRole)) {
        // Stop keeps the id "stop", so activation reports it, but it shows the delete label and a
        // tool tip about deleting the task.
        UxDelegateIconButtonData stop =
            makeActionButton(0xE74D, QStringLiteral("stop"), true, actionLabel(QStringLiteral("delete")), {});
        stop.toolTip = tr("Delete download task");
        buttons << stop;
    }
    return buttons;
}

QList<UxInlineActionButtonHelper::ButtonLayout>
ResourceCenterDownloadItemDelegate::actionButtonLayouts(const QStyleOptionViewItem& option,
                                                        const QModelIndex& index) const
{
    // Rebuilds the full row layout on each call and centres the buttons in the actions column both
    // ways.
    return UxInlineActionButtonHelper::buttonLayouts(computeRowLayout(option, index).actionsColumn, rowActions(index),
                                                     option, iconSize(), 1, Qt::AlignHCenter | Qt::AlignVCenter);
}

bool ResourceCenterDownloadItemDelegate::hitTest(const QModelIndex& index, const QPoint& point,
                                                 const QStyleOptionViewItem& option) const
{
    return UxInlineActionButtonHelper::buttonIndexAt(actionButtonLayouts(option, index), point) >= 0;
}

bool ResourceCenterDownloadItemDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                                     const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Only the four mouse event types go on; anything else, and any invalid index, returns false
    // and leaves the event to the view.
    if (!event || !index.isValid())
        return false;
    UxInlineActionButtonHelper::PointerEvent pointer;
    switch (event->type()) {
    case QEvent::MouseMove: pointer = UxInlineActionButtonHelper::MouseMove; break;
    case QEvent::MouseButtonPress: pointer = UxInlineActionButtonHelper::MousePress; break;
    case QEvent::MouseButtonDblClick: pointer = UxInlineActionButtonHelper::MouseDoubleClick; break;
    case QEvent::MouseButtonRelease: pointer = UxInlineActionButtonHelper::MouseRelease; break;
    default: return false;
    }
    // The cast depends on the switch above having let through only mouse event types.
    const QPoint position = static_cast<QMouseEvent*>(event)->pos();
    const int button = UxInlineActionButtonHelper::buttonIndexAt(actionButtonLayouts(option, index), position);
    const UxInlineActionButtonHelper::InteractionResult result =
        UxInlineActionButtonHelper::updateInteraction(m_interaction, pointer, index, button, position);
    if (result.repaint)
        repaintRow(index);
    // rowActions is read again at activation, so a button that has disappeared or become disabled
    // since the press emits nothing. The signal carries KeyRole and the button's id.
    if (result.activatedButton >= 0) {
        const QList<UxDelegateIconButtonData> buttons = rowActions(index);
        if (result.activatedButton < buttons.size() && buttons.at(result.activatedButton).enabled)
            emit actionTriggered(roleText(index, KeyRole), buttons.at(result.activatedButton).data.toString());
    }
    return result.consumed;
}

void ResourceCenterDownloadItemDelegate::clearInteraction()
{
    // The indexes are copied first because clearing resets them. Both rows are repainted, the
    // pressed row only when it differs from the hovered one.
    const QPersistentModelIndex hovered = m_interaction.hoveredIndex;
    const QPersistentModelIndex pressed = m_interaction.pressedIndex;
    if (!UxInlineActionButtonHelper::clearInteraction(m_interaction))
        return;
    repaintRow(hovered);
    if (pressed != hovered)
        repaintRow(pressed);
}

bool ResourceCenterDownloadItemDelegate::eventFilter(QObject* watched, QEvent* event)
{
    QAbstractItemView* v = view();
    if (v && watched == v->viewport() && event) {
        switch (event->type()) {
        case QEvent::Hide:
            stopBusyAnimation();
            clearInteraction();
            break;
        case QEvent::Leave:
        case QEvent::FocusOut:
        case QEvent::WindowDeactivate:
            clearInteraction();
            break;
        case QEvent::MouseButtonRelease:
            // A release over a different row than the pressed one clears the press; otherwise the
            // original row would keep its pressed look.
            if (m_interaction.pressedIndex.isValid()
                && v->indexAt(static_cast<QMouseEvent*>(event)->pos()) != QModelIndex(m_interaction.pressedIndex))
                clearInteraction();
            break;
        default: break;
        }
    }
    // Every event goes on to the base filter; this filter only watches.
    return QStyledItemDelegate::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------
// Tool tips

bool ResourceCenterDownloadItemDelegate::getItemToolTipContentAt(const QModelIndex& index, const QPoint& position,
                                                                 const QPoint& globalPosition,
                                                                 const QStyleOptionViewItem& option,
                                                                 UxToolTipContent* content) const
{
    if (!index.isValid() || !content)
        return false;
    const DownloadRowLayout layout = computeRowLayout(option, index);
    const QList<UxInlineActionButtonHelper::ButtonLayout> layouts = actionButtonLayouts(option, index);
    const int button = UxInlineActionButtonHelper::buttonIndexAt(layouts, position);
    content->position = globalPosition;
    content->preferredTextWidth = 0;
    content->wrap = false;
    // Empty text returns false, so a role that yields an empty string produces no tool tip.
    const auto set = [&](const QString& text, const QString& key, bool longForm) {
        content->text = text;
        content->key = key;
        if (longForm)
            setLongForm(content);
        return !text.isEmpty();
    };

    if (button >= 0) {
        const QList<UxDelegateIconButtonData> buttons = rowActions(index);
        const UxInlineActionButtonHelper::ButtonLayout* buttonLayout = nullptr;
        for (const auto& l : layouts)
            if (l.buttonIndex == button)
                buttonLayout = &l;
        if (button >= buttons.size() || !buttonLayout)
            return false;
        const UxDelegateIconButtonData& data = buttons.at(button);
        const QString id = data.data.toString();
        const bool current = roleBool(index, CurrentRole);
        QString text;
        // A disabled delete button explains why: the model is open now, or it is being opened.
        if (id == QLatin1String("delete") && !data.enabled) {
            text = current ? tr("This model is currently open. Open another model before deleting it.")
                           : tr("This data is being opened. Cancel the open request, or open another model after it "
                                "finishes, before deleting this data.");
        } else {
            text = UxInlineActionButtonHelper::getButtonToolTipText(data, *buttonLayout,
                                                                    layout.actionsColumn.intersected(option.rect));
        }
        // The role's delete tool tip replaces the text unless the button is disabled and the row
        // is current or opening, so the explanation above only survives for those two cases.
        if (id == QLatin1String("delete") && (data.enabled || (!current && !roleBool(index, OpeningRole))))
            text = roleText(index, DeleteToolTipRole);
        return set(text, QStringLiteral("action:%1").arg(id), false);
    }

    const QString availability = roleText(index, AvailabilityRole);
    // Only rows whose availability is set and differs from "Available"; this needs stateLine1, so
    // rows with a progress line never show it.
    if (!availability.isEmpty() && availability != QLatin1String("Available") && layout.stateLine1.contains(position))
        return set(roleText(index, StateTextRole) + QLatin1Char('\n') + roleText(index, CompletedAtTextRole),
                   QStringLiteral("state:availability"), false);
    if (roleBool(index, OpeningRole) && layout.stateLine1.contains(position))
        return set(tr("This data is being opened. Cancel the open request, or open another model after it finishes, "
                      "before deleting this data."),
                   QStringLiteral("state:opening"), true);
    if (roleBool(index, DeleteFailedRole) && layout.stateLine1.contains(position))
        return set(tr("Any local data that could not be removed was kept. Close other programs using these files or "
                      "check the folder permissions, then try again."),
                   QStringLiteral("state:delete-failed"), true);
    // Qt::ToolTipRole holds the download's failure text, which is escaped before it is shown as
    // rich text.
    const QString failure = roleText(index, Qt::ToolTipRole);
    if (!failure.isEmpty() && layout.stateLine2.contains(position))
        return set(failure.toHtmlEscaped(), QStringLiteral("state:download-failed"), true);
    const QString title = roleText(index, TitleRole).trimmed();
    // The title is painted with middle elision, so it is tested the same way.
    if (layout.title.contains(position) && !title.isEmpty()
        && elidedAt(title, kBodyStyle, Qt::ElideMiddle, layout.title.width()))
        return set(title.toHtmlEscaped(), QStringLiteral("identity:name"), true);
    if (layout.resultTypeLine.contains(position) || layout.dataFormatLine.contains(position)) {
        const bool resultType = layout.resultTypeLine.contains(position);
        const QString value = roleText(index, resultType ? ResultTypeTextRole : DataFormatTextRole).trimmed();
        const QRect rect = resultType ? layout.resultTypeValue : layout.dataFormatValue;
        if (!value.isEmpty() && elidedAt(value, kBodyStyle, Qt::ElideRight, rect.width()))
            return set(richToolTip(resultType ? tr("Result Type") : tr("Data Format"), value),
                       QStringLiteral("property:%1")
                           .arg(resultType ? QStringLiteral("result-type") : QStringLiteral("data-format")),
                       true);
    }
    const QString path = roleText(index, LocalPathRole);
    if (roleBool(index, CompletedRole) && layout.stateLine2.contains(position) && !path.trimmed().isEmpty()
        && elidedAt(path, kBodyStyle, Qt::ElideMiddle, layout.stateLine2.width()))
        return set(richToolTip(tr("Local Path"), path), QStringLiteral("completion:local-location"), true);
    static const char* const detailKeys[3] = {"organization", "project", "dataset"};
    // A hit anywhere on a detail line, label or value, checks that line's value. The loop stops at
    // the first line hit, whether or not it produced a tip.
    for (int i = 0; i < layout.detailLabelLines.size() && i < 3; ++i) {
        if (!layout.detailLabelLines.at(i).contains(position))
            continue;
        const QString value = roleText(index, kDetailRoles[i]).trimmed();
        if (i < layout.detailValueRects.size() && !value.isEmpty()
            && elidedAt(value, detailStyle(i), Qt::ElideRight, layout.detailValueRects.at(i).width()))
            return set(richToolTip(detailLabels().at(i), value),
                       QStringLiteral("identity:%1").arg(QLatin1String(detailKeys[i])), true);
        break;
    }
    return false;
}

QString ResourceCenterDownloadItemDelegate::itemToolTip(const QModelIndex& index, const QPoint& pos,
                                                        const QStyleOptionViewItem& option) const
{
    UxToolTipContent content;
    // The same point serves as both local and global position, and only the text is returned.
    return getItemToolTipContentAt(index, pos, pos, option, &content) ? content.text : QString();
}

bool ResourceCenterDownloadItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                                   const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Anything other than a tool tip event, or a missing event or view, goes to the base class.
    if (!event || !view || event->type() != QEvent::ToolTip)
        return UxDelegateBase::helpEvent(event, view, option, index);
    UxToolTipContent content;
    if (!getItemToolTipContentAt(index, event->pos(), event->globalPos(), option, &content)) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Outside text inside these tool tips is escaped where they are built.
    QToolTip::showText(content.position, content.text, view->viewport(), option.rect);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Painting

void ResourceCenterDownloadItemDelegate::realDraw(QPainter* painter, const QStyleOptionViewItem& baseOption,
                                                  const QModelIndex& index, const QRect& rect) const
{
    if (!painter)
        return;
    QStyleOptionViewItem option = baseOption;
    option.rect = rect;
    // The Fluent row background is drawn first; everything after it paints on top, in the rect
    // passed in rather than baseOption.rect.
    drawFluentStyle(painter, option, index);
    const DownloadRowLayout layout = computeRowLayout(option, index);
    const bool completed = roleBool(index, CompletedRole);

    // The dot is drawn only when UnreadRole is set and the layout gave it a non-empty rect.
    if (roleBool(index, UnreadRole) && validRect(layout.unreadDot) && !layout.unreadDot.isEmpty()) {
        painter->save();
        painter->setPen(Qt::NoPen);
        UxFluentDraw::drawFluentCircle(painter, QRectF(layout.unreadDot), themeColor(48));
        painter->restore();
    }
    drawText(painter, layout.title, roleText(index, TitleRole), kBodyStyle, 0, Qt::ElideMiddle);
    if (layout.currentTag.width() > 0 && layout.currentTag.height() > 0) {
        UxTag::drawTag(painter, layout.currentTag.toRect(), currentTagText(), UxTypography::getFont(kBodyStyle),
                       themeColor(9), themeColor(21), Qt::transparent, 0, 4, 4);
    }
    drawText(painter, layout.resultTypeLine, roleText(index, ResultTypeTextRole), kBodyStyle, 0, Qt::ElideRight);
    drawText(painter, layout.dataFormatLine, roleText(index, DataFormatTextRole), kBodyStyle, 0, Qt::ElideRight);
    drawText(painter, layout.stateLine0, roleText(index, StatusTextRole), kBodyStyle, 4, Qt::ElideMiddle);

    const bool progressLine = hasProgressLine(index);
    if (completed) {
        if (!progressLine) {
            const QString availability = roleText(index, AvailabilityRole);
            QString text = roleText(index, StateTextRole);
            int style = kBodyStyle;
            int color = 4;
            if (roleBool(index, DeleteFailedRole)) {
                style = kStrongStyle;
                color = 69;
            } else if (roleBool(index, DeletingRole)) {
                color = 5;
            } else if (!availability.isEmpty() && availability != QLatin1String("Available")) {
                color = (availability == QLatin1String("Corrupt") || availability == QLatin1String("Incomplete")) ? 69
                                                                                                                  : 4;
            } else if (!roleBool(index, OpeningRole)) {
                text = roleText(index, CompletedAtTextRole);
            }
            drawText(painter, layout.stateLine1, text, style, color, Qt::ElideRight);
        }
        drawText(painter, layout.stateLine2, roleText(index, LocalPathRole), kBodyStyle, 4, Qt::ElideMiddle);
    } else {
        const bool failed = roleBool(index, FailedRole);
        drawText(painter, layout.stateLine2, roleText(index, TransferTextRole), failed ? kStrongStyle : kBodyStyle,
                 failed ? 69 : (roleBool(index, TransferRateVisibleRole) ? 0 : 4), Qt::ElideRight);
    }

    const QStringList labels = detailLabels();
    const QFontMetrics body(UxTypography::getFont(kBodyStyle));
    // A detail with an empty value draws neither its label nor its value. The label's width is
    // limited to its advance plus 8 px so it stays clear of the value.
    for (int i = 0; i < layout.detailLabelLines.size() && i < 3; ++i) {
        const QString value = roleText(index, kDetailRoles[i]).trimmed();
        if (value.isEmpty())
            continue;
        QRect labelRect = layout.detailLabelLines.at(i);
        labelRect.setWidth(qMin(labelRect.width(), advance(body, labels.at(i)) + 8));
        drawText(painter, labelRect, labels.at(i), kBodyStyle, 4, Qt::ElideRight);
        drawText(painter, layout.detailValueRects.value(i), value, detailStyle(i), 0, Qt::ElideRight);
    }

    // Buttons are painted only while the row is hovered or holds the press, so a pressed button
    // stays visible if the pointer leaves mid-press.
    if ((option.state & QStyle::State_MouseOver) || m_interaction.pressedIndex == QPersistentModelIndex(index)) {
        const QList<UxDelegateIconButtonData> buttons = rowActions(index);
        for (const auto& buttonLayout : actionButtonLayouts(option, index)) {
            if (buttonLayout.buttonIndex < 0 || buttonLayout.buttonIndex >= buttons.size())
                continue;
            UxInlineActionButtonHelper::PaintState state;
            state.enabled = option.state & QStyle::State_Enabled;
            state.hovered = UxInlineActionButtonHelper::getHovered(m_interaction, index, buttonLayout.buttonIndex);
            state.pressed = UxInlineActionButtonHelper::getPressed(m_interaction, index, buttonLayout.buttonIndex,
                                                                   buttonLayout.rect);
            UxInlineActionButtonHelper::paintButton(painter, option, buttons.at(buttonLayout.buttonIndex), buttonLayout,
                                                    state);
        }
    }

    if (progressLine) {
        // The bar's value is clamped to 0 to 100, while the text prints the raw percent and is
        // left out for negative values.
        const int percent = index.data(PercentRole).toInt();
        UxProgressBar::PaintOption bar;
        bar.rect = QRectF(layout.progressBar);
        bar.devicePixelRatio = UxFluentDraw::getDevicePixelRatio(painter, option.widget);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.value = qBound(0, percent, 100);
        bar.orientation = Qt::Horizontal;
        bar.layoutDirection = option.direction;
        bar.enabled = option.state & QStyle::State_Enabled;
        if (roleBool(index, BusyRole)) {
            // The bar is stored relative to the row's top-left so advanceBusyAnimation can place
            // it again with visualRect after scrolling. These members are changed from a const
            // method.
            m_busyBars.insert(QPersistentModelIndex(index), layout.progressBar.translated(-option.rect.topLeft()));
            if (m_busyAnimation->state() != QAbstractAnimation::Running)
                m_busyAnimation->start();
            UxProgressBar::applyBusyAnimationProgress(bar, m_busyAnimation->currentValue().toReal());
        }
        UxProgressBar::paintBar(painter, bar);
        drawText(painter, layout.percentText, percent >= 0 ? QStringLiteral("%1%").arg(percent) : QString(),
                 kBodyStyle, 4, Qt::ElideRight, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Busy animation

bool ResourceCenterDownloadItemDelegate::busyAnimationRunning() const
{
    return m_busyAnimation->state() == QAbstractAnimation::Running;
}

void ResourceCenterDownloadItemDelegate::advanceBusyAnimation()
{
    QAbstractItemView* v = view();
    QWidget* viewport = v ? v->viewport() : nullptr;
    const QWidget* window = viewport ? viewport->window() : nullptr;
    // A hidden viewport or a minimized window stops the animation and drops the recorded bars; the
    // next busy paint starts it again.
    if (!viewport || !viewport->isVisible() || !window || window->isMinimized()) {
        stopBusyAnimation();
        return;
    }
    QRegion region;
    const QRect viewportRect = viewport->rect();
    for (auto it = m_busyBars.begin(); it != m_busyBars.end();) {
        const QModelIndex index = it.key();
        // An entry is dropped when its index is invalid, belongs to another model, no longer has a
        // busy progress line, or no longer shows inside the viewport. Example: a bar stored at
        // (24, 44) in a row whose visual rect starts at (0, 300) is repainted at (24, 344).
        bool keep = index.isValid() && index.model() == v->model() && hasProgressLine(index)
                    && roleBool(index, BusyRole);
        if (keep) {
            const QRect visual = v->visualRect(index);
            const QRect bar = it.value().translated(visual.topLeft()).intersected(visual).intersected(viewportRect);
            keep = !bar.isEmpty();
            if (keep)
                region += bar;
        }
        it = keep ? std::next(it) : m_busyBars.erase(it);
    }
    // With no busy bar left to repaint, the animation stops instead of ticking on.
    if (region.isEmpty()) {
        stopBusyAnimation();
        return;
    }
    viewport->update(region);
}

void ResourceCenterDownloadItemDelegate::stopBusyAnimation()
{
    // Clears the recorded bars as well, so after a stop only bars painted again are animated.
    if (m_busyAnimation)
        m_busyAnimation->stop();
    m_busyBars.clear();
}

#include "moc_ResourceCenterDownloadItemDelegate.cpp"
