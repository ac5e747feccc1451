// The cloud page's cards and table: filling both from the entries, the columns and their widths, the
// status column, selection kept in step, the card grid and activation.
#include "ResourceCenterVespiraView.h"

#include "VespiraEntryDownloadState.h"

#include "ResourceCenterVespiraViewParts.h"
#include "VespiraIdentity.h"
#include "VespiraNavigationLog.h"
#include "VespiraPresentation.h"

#include <ResourceCenterCardGridLayout.h>
#include <ResourceCenterCardListView.h>
#include <ResourceCenterCardViewModel.h>
#include <ResourceCenterStateView.h>
#include <ResourceCenterColumnWidths.h>
#include <ResourceCenterDisplayFormatter.h>
#include <ResourceCenterResourceCardDelegate.h>

#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconButtonDelegate.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxTableView.h>
#include <UxWidgets/UxTheme.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPainter>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTimer>

using namespace ResourceCenterVespira;

namespace {

// Both layouts have seven columns. refreshTableRowActions uses 5 and 6 directly, so those must
// stay equal to StatusColumn and ActionColumn.
constexpr int ColumnCount = 7;
constexpr int StatusColumn = 5;
constexpr int ActionColumn = 6;
// Organization entries at the root get ids made of this prefix plus the organization code;
// activateEntry strips the prefix to get the code back.
const QString OrganizationEntryPrefix = QStringLiteral("vespira-organization:");

// Minimum, preferred, maximum, grow and shrink weight of each column, at folder and at data-set level.
const DownloadColumnSpec FolderColumns[ColumnCount] = {
    {240, 440, 640, 4, 4}, {80, 120, 160, 0, 1}, {160, 320, 560, 3, 3}, {0, 0, 0, 0, 0},
    {120, 120, 160, 0, 1}, {0, 0, 0, 0, 0},      {0, 0, 0, 0, 0}};
// At data-set level, the status and action columns are fixed at 240 and 160 with no grow or shrink
// weight. In each table, the columns with all-zero specs are the ones setupTableColumns hides at
// that level: 3, 5 and 6 for folders, 4 for data sets.
const DownloadColumnSpec DataSetColumns[ColumnCount] = {
    {240, 400, 640, 4, 4}, {80, 160, 240, 1, 2}, {80, 120, 160, 0, 1}, {80, 120, 160, 0, 1},
    {0, 0, 0, 0, 0},       {240, 240, 240, 0, 0}, {160, 160, 160, 0, 0}};

// The name and updated columns align left, column 3 (the size at data-set level) aligns right, and
// all other columns are centered.
Qt::Alignment columnAlignment(int column)
{
    switch (column) {
    case 0:
    case 4:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case 3:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignCenter;
    }
}

// The organization prefix wins over kind, so an organization entry created with kind 0 reads
// "Organization" and not "Project". Unknown kinds give empty text.
QString entryKindText(const Entry& entry)
{
    if (entry.entryId.startsWith(OrganizationEntryPrefix))
        return ResourceCenterVespiraView::tr("Organization");
    switch (entry.kind) {
    case 0:
        return ResourceCenterVespiraView::tr("Project");
    case 1:
        return ResourceCenterVespiraView::tr("Data Set");
    case 2:
        return ResourceCenterVespiraView::tr("Result");
    default:
        return QString();
    }
}

// An invalid timestamp gives empty text. A valid one is converted to local time before its date is
// taken, so the day shown follows the user's time zone.
QString updatedDateText(const Entry& entry)
{
    if (!entry.updatedAt.isValid())
        return QString();
    return QLocale().toString(entry.updatedAt.toLocalTime().date(), QStringLiteral("yyyy/MM/dd"));
}

// An invalid index gives an empty id, which the selection code treats as no entry.
QString entryIdOf(const QModelIndex& index)
{
    return index.isValid() ? index.data(ResourceCenterVespiraView::EntryRole).value<Entry>().entryId : QString();
}

} // namespace

// Keeps the base class's height hint but always asks for a width of 960.
QSize ResourceCenterVespiraPathNavigationBar::sizeHint() const
{
    QSize hint = UxPathNavigationBar::sizeHint();
    hint.setWidth(960);
    return hint;
}

// The text area is as wide as the wider of "Paused" and "Downloading" in this font, capped at the
// cell width minus one, plus one pixel. The bar begins BarGap after the text, is at most
// MaxBarWidth wide and is anchored to the right edge. Example: a cell at x 0, 200 wide, with
// widest text 70 gives text 0..70, barLeft 71+BarGap and room 129-BarGap. With no room, the bar
// stays empty.
ResourceCenterVespiraStatusDelegate::Layout ResourceCenterVespiraStatusDelegate::progressLayout(const QRect& rect,
                                                                                               const QFont& font)
{
    const QFontMetrics metrics(font);
    const int widest = qMax(metrics.horizontalAdvance(ResourceCenterVespiraView::tr("Paused")),
                            metrics.horizontalAdvance(ResourceCenterVespiraView::tr("Downloading")));
    // qMax keeps the width at zero or more for a cell narrower than one pixel.
    const int textWidth = qMax(0, qMin(widest, rect.width() - 1));
    Layout layout;
    layout.text = QRect(rect.left(), rect.top(), textWidth + 1, rect.height());
    const int barLeft = layout.text.right() + 1 + BarGap;
    const int room = rect.right() + 1 - barLeft;
    if (room > 0) {
        const int width = qMin(room, MaxBarWidth);
        layout.bar = QRect(rect.right() + 1 - width, rect.top(), width, rect.height());
    }
    return layout;
}

// The fluent background is always drawn first. Text is drawn only for a valid index with a
// non-empty presentation text and a non-empty rect. Disabled cells, presentation state 4 and all
// other cases each take their own theme color. With a known percent, the text is drawn at left
// with the bar, percent clamped to 0..100; otherwise the text is centered and elided to the cell
// width.
void ResourceCenterVespiraStatusDelegate::realDraw(QPainter* painter, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index, const QRect& rect) const
{
    drawFluentStyle(painter, option, index);
    if (!index.isValid())
        return;
    const QVariant value = index.data(ResourceCenterVespiraView::InteractionRole);
    ResourceCenterVespiraEntryInteractionPresentation presentation;
    if (value.canConvert<ResourceCenterVespiraEntryInteractionPresentation>())
        presentation = value.value<ResourceCenterVespiraEntryInteractionPresentation>();
    if (presentation.text.isEmpty() || rect.isEmpty())
        return;
    const bool enabled = option.state & QStyle::State_Enabled;
    UxTheme* theme = UxTheme::getInstance();
    const QColor color = !enabled ? theme->getCurrentModeSystemColor(4)
                         : presentation.state == 4 ? theme->getCurrentModeSystemColor(14)
                                                   : theme->getCurrentModeSystemColor(0);
    painter->save();
    painter->setPen(color);
    painter->setFont(option.font);
    if (presentation.percentKnown) {
        const Layout layout = progressLayout(rect, option.font);
        painter->drawText(layout.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(presentation.text, Qt::ElideRight, layout.text.width()));
        if (!layout.bar.isEmpty()) {
            // The device pixel ratio comes from the widget, or is 1.0 when painting without one.
            const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
            UxProgressBar::paintBar(painter, layout.bar, 0, 100, qBound(0, presentation.percent, 100), true, ratio,
                                    option.direction, enabled);
        }
    } else {
        painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(presentation.text, Qt::ElideRight, rect.width()));
    }
    painter->restore();
}

QString ResourceCenterVespiraView::actionIdForKind(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("download");
    case 2:
        return QStringLiteral("pause-download");
    case 3:
        return QStringLiteral("resume-download");
    case 4:
        return QStringLiteral("retry-download");
    case 5:
        return QStringLiteral("open-current-window");
    default:
        return QString();
    }
}

// Searches linearly by trimmed id and returns a default Entry when no entry matches.
ResourceCenterVespira::Entry ResourceCenterVespiraView::entryById(const QString& entryId) const
{
    const QString id = entryId.trimmed();
    for (const Entry& entry : m_entries) {
        if (entry.entryId == id)
            return entry;
    }
    return Entry();
}

// Builds one synthetic entry per organization with a non-blank code; blank codes are skipped. The
// current organization is the one whose code equals the combo box data when that data is set;
// otherwise it is the organization's own current flag. The name falls back to the code.
QList<ResourceCenterVespira::Entry> ResourceCenterVespiraView::organizationRootEntries() const
{
    const QString boxCode = m_organizationBox->currentData(Qt::UserRole).toString();
    QList<Entry> out;
    for (const Organization& organization : m_organizations) {
        const QString code = organization.orgCode.trimmed();
        if (code.isEmpty())
            continue;
        Entry entry;
        entry.entryId = OrganizationEntryPrefix + code;
        entry.kind = 0;
        entry.orgCode = code;
        entry.name = organization.orgName.trimmed().isEmpty() ? code : organization.orgName.trimmed();
        const bool current = !boxCode.isEmpty() ? organization.orgCode == boxCode : organization.currentFlag;
        entry.description = current ? tr("Current Organization") : QString();
        out.append(entry);
    }
    return out;
}

ResourceCenterCardViewModel ResourceCenterVespiraView::cardViewModelForEntry(const Entry& entry) const
{
    return ResourceCenterVespira::cardViewModelForEntry(entry);
}

// Builds the seven items of one row. Each item holds its own copy of the entry and a sort key in
// Qt::UserRole; when no key is given, that key is the text. At data-set level, format and size are
// filled only for kind 2. A size under 1 shows a dash and sorts as -1, below every real size. The
// status and action items start empty until refreshTableRowActions fills them.
QList<QStandardItem*> ResourceCenterVespiraView::makeTableRow(const Entry& entry) const
{
    const auto makeItem = [&entry](const QString& text, int column, const QVariant& sortValue, const QIcon& icon) {
        auto* item = new QStandardItem(text);
        item->setEditable(false);
        item->setData(QVariant::fromValue(entry), EntryRole);
        // Only the status and action items get 2 for role 2058; every other item gets 0, as the
        // card items do in applyVisibleEntries.
        item->setData(column == StatusColumn || column == ActionColumn ? 2 : 0, 2058);
        item->setData(sortValue.isValid() ? sortValue : QVariant(text), Qt::UserRole);
        item->setData(int(columnAlignment(column)), Qt::TextAlignmentRole);
        item->setData(1, 2057);
        if (!icon.isNull())
            item->setIcon(icon);
        return item;
    };
    // Uses the entry's own icon when it has one; otherwise kinds 0 and 1 share one built-in icon
    // and all other kinds share another.
    const QIcon icon = !entry.icon.isNull() ? entry.icon
                       : UxIcon::getFluentIcon(entry.kind == 0 || entry.kind == 1 ? 59575 : 59675, 96);
    const QVariant date = entry.updatedAt.isValid() ? QVariant(entry.updatedAt) : QVariant();
    QList<QStandardItem*> row;
    row << makeItem(entry.name, 0, {}, icon);
    if (m_dataSetLevel) {
        const bool sized = entry.kind == 2 && entry.size >= 1;
        row << makeItem(resultTypeSummary(entry), 1, {}, {})
            << makeItem(entry.kind == 2 ? dataFormatNameForFileType(entry.downloadFile.type) : QString(), 2, {}, {})
            << makeItem(sized ? ResourceCenterDisplayFormatter::formatByteSize(entry.size, 2) : QStringLiteral("—"), 3,
                        sized ? entry.size : qint64(-1), {})
            << makeItem(updatedDateText(entry), 4, date, {});
    } else {
        row << makeItem(entryKindText(entry), 1, {}, {}) << makeItem(resultTypeSummary(entry), 2, {}, {})
            << makeItem(QString(), 3, {}, {}) << makeItem(updatedDateText(entry), 4, date, {});
    }
    row << makeItem(QString(), StatusColumn, {}, {}) << makeItem(QString(), ActionColumn, {}, {});
    return row;
}

// Reads the entry back from column 0, so the presentation matches the data stored in that row.
void ResourceCenterVespiraView::setRowInteraction(int row)
{
    if (QStandardItem* first = m_tableModel->item(row, 0))
        refreshTableRowActions(row, first->data(EntryRole).value<Entry>());
}

// Prefers the current index of the view for the active mode. When that view has none, it falls
// back to the card list and then to the table, so the selection survives a mode switch.
QString ResourceCenterVespiraView::currentEntryId() const
{
    const QModelIndex table = m_table->currentIndex();
    const QModelIndex cards = m_cardList->currentIndex();
    if (m_viewMode == Table && table.isValid())
        return entryIdOf(table);
    if (m_viewMode == Cards && cards.isValid())
        return entryIdOf(cards);
    if (cards.isValid())
        return entryIdOf(cards);
    return entryIdOf(table);
}

// Selects the entry in both views, by whole rows in the table. A view that lacks the entry, or an
// empty id, gets its current index and selection cleared. m_syncingSelection is raised for the
// duration and restored to its previous value, so the sync slots do not copy the change back, and
// a nested call keeps the outer flag.
void ResourceCenterVespiraView::selectEntry(const QString& entryId)
{
    const bool syncing = m_syncingSelection;
    m_syncingSelection = true;
    const auto select = [&entryId](QAbstractItemView* view, QStandardItemModel* model, bool rows) {
        QModelIndex found;
        for (int r = 0; r < model->rowCount() && !entryId.isEmpty(); ++r) {
            const QModelIndex index = model->index(r, 0);
            if (entryIdOf(index) == entryId) {
                found = index;
                break;
            }
        }
        if (!found.isValid()) {
            view->selectionModel()->clearCurrentIndex();
            view->selectionModel()->clearSelection();
            return;
        }
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
        if (rows)
            flags |= QItemSelectionModel::Rows;
        view->selectionModel()->setCurrentIndex(found, flags);
    };
    select(m_cardList, m_cardModel, false);
    select(m_table, m_tableModel, true);
    m_syncingSelection = syncing;
}

// Rebuilds both models from the visible entries. At the organization root, the synthetic entries
// are filtered by a case-insensitive search on name or code; elsewhere filterEntries applies the
// whole filter. The current id is taken before the models are cleared and selected again once the
// table is re-sorted.
void ResourceCenterVespiraView::applyVisibleEntries()
{
    if (!m_cardModel)
        return;
    const QString current = currentEntryId();
    m_entryFilter.searchText = m_searchBox->text();
    const QList<Entry> raw = m_organizationRoot ? organizationRootEntries() : m_entries;
    QList<Entry> visible;
    if (m_organizationRoot) {
        for (const Entry& entry : raw) {
            if (m_entryFilter.searchText.isEmpty() || entry.name.contains(m_entryFilter.searchText, Qt::CaseInsensitive)
                || entry.orgCode.contains(m_entryFilter.searchText, Qt::CaseInsensitive))
                visible << entry;
        }
    } else {
        visible = filterEntries(raw, m_entryFilter);
    }
    VespiraNavigationLog::append(QStringLiteral("vespira-navigation.log"),
                                 QStringLiteral("view.applyVisible raw=%1 visible=%2 search=%3 parentDepth=%4 organizationRoot=%5")
                                     .arg(QString::number(raw.size()), QString::number(visible.size()),
                                          m_entryFilter.searchText, QString::number(m_navigationStack.size()),
                                          m_organizationRoot ? QStringLiteral("true") : QStringLiteral("false")));

    // The models are cleared and refilled with syncing raised, so the selection changes this
    // causes are not mirrored between the views.
    const bool syncing = m_syncingSelection;
    m_syncingSelection = true;
    m_cardModel->clear();
    m_tableModel->removeRows(0, m_tableModel->rowCount());
    for (const Entry& entry : qAsConst(visible)) {
        auto* card = new QStandardItem(entry.name);
        card->setEditable(false);
        card->setData(QVariant::fromValue(entry), EntryRole);
        card->setData(QVariant::fromValue(cardViewModelForEntry(entry)), CardViewModelRole);
        card->setData(0, 2058);
        m_cardModel->appendRow(card);
        m_tableModel->appendRow(makeTableRow(entry));
        setRowInteraction(m_tableModel->rowCount() - 1);
    }
    QHeaderView* header = m_table->horizontalHeader();
    // Sorting once, after all rows are in, keeps the header's chosen column and order across
    // rebuilds.
    m_tableModel->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    m_syncingSelection = syncing;
    selectEntry(current);

    // The checks run in order: having no organizations at all wins, then an empty source (root or
    // folder), and only then a search with no match.
    if (visible.isEmpty()) {
        if (m_organizations.isEmpty())
            setBodyState(NoOrganization);
        else if (raw.isEmpty())
            setBodyState(m_organizationRoot ? NoOrganizationAtRoot : EmptyFolder);
        else
            setBodyState(NoMatch);
        updateHeaderDescription();
    } else {
        setBodyState(Content);
        m_descriptionText = m_organizationRoot ? tr("%n Vespira organizations loaded.", nullptr, visible.size())
                                               : tr("%n Vespira entries loaded.", nullptr, visible.size());
        refreshDescriptionLabel();
    }
    // The item count may have changed, so a card layout pass is queued.
    scheduleCardLayout();
}

// An organization entry at the root selects its code in the combo box, leaves the root, clears the
// folder trail, sets m_keepRoot and lets the controller switch organization. Kind 0 or 1 pushes
// the folder name (the id when the name is blank) before entering the folder. Any other kind runs
// the primary action for its interaction presentation.
void ResourceCenterVespiraView::activateEntry(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const Entry entry = index.data(EntryRole).value<Entry>();
    if (m_organizationRoot && entry.entryId.startsWith(OrganizationEntryPrefix)) {
        // Example: the id "vespira-organization:ABC" gives the code "ABC".
        const QString code = entry.entryId.mid(OrganizationEntryPrefix.size()).trimmed();
        if (code.isEmpty() || !m_controller)
            return;
        m_refillingOrganizations = true;
        // The change of combo box index happens with m_refillingOrganizations set, and the flag is
        // cleared right after.
        const int item = m_organizationBox->findData(code, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (item >= 0)
            m_organizationBox->setCurrentIndex(item);
        m_refillingOrganizations = false;
        m_organizationRoot = false;
        m_navigationStack.clear();
        m_folderNames.clear();
        m_keepRoot = true;
        m_controller->selectOrganization(code);
        return;
    }
    VespiraNavigationLog::append(QStringLiteral("vespira-navigation.log"),
                                 QStringLiteral("view.activate entryId=%1 kind=%2 dataSetId=%3 siteId=%4 packageTypes=%5")
                                     .arg(entry.entryId, QString::number(entry.kind), entry.dataSetId, entry.siteId,
                                          entry.resultTypes.join(QLatin1Char(','))));
    if (entry.kind == 0 || entry.kind == 1) {
        if (!m_controller)
            return;
        m_folderNames.append(entry.name.trimmed().isEmpty() ? entry.entryId : entry.name.trimmed());
        m_controller->enterFolder(entry.entryId);
        return;
    }
    const QString actionId = actionIdForKind(int(entryInteractionPresentation(entry).kind));
    if (!actionId.isEmpty() && m_actionController)
        m_actionController->handleAction(entry.entryId, actionId);
}

// A thumbnail is applied only where both the id and the icon URL match, so one fetched for an
// older icon URL is ignored. Every matching stored entry and card is updated. The card's existing
// roles are read first and only EntryRole and CardViewModelRole are replaced.
void ResourceCenterVespiraView::handleEntryThumbnailChanged(const Entry& entry)
{
    for (Entry& stored : m_entries) {
        if (stored.entryId == entry.entryId && stored.iconUrl == entry.iconUrl) {
            stored.thumbnail = entry.thumbnail;
            stored.thumbnailUnavailable = entry.thumbnailUnavailable;
        }
    }
    for (int r = 0; r < m_cardModel->rowCount(); ++r) {
        QStandardItem* card = m_cardModel->item(r);
        Entry shown = card->data(EntryRole).value<Entry>();
        if (shown.entryId != entry.entryId || shown.iconUrl != entry.iconUrl)
            continue;
        shown.thumbnail = entry.thumbnail;
        shown.thumbnailUnavailable = entry.thumbnailUnavailable;
        QMap<int, QVariant> roles = m_cardModel->itemData(card->index());
        roles.insert(EntryRole, QVariant::fromValue(shown));
        roles.insert(CardViewModelRole, QVariant::fromValue(cardViewModelForEntry(shown)));
        m_cardModel->setItemData(card->index(), roles);
    }
}

void ResourceCenterVespiraView::showHeaderMenu(const QPoint& point)
{
    // The menu deletes itself when closed, so each right-click creates a new one without leaking.
    auto* menu = new UxMenu(this);
    menu->setObjectName(QStringLiteral("ResourceCenterVespiraHeaderMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setIsPopupContainer(true);
    QAction* reset = menu->addUxIconAction(UxIcon::getFluentIcon(59303, 16), tr("Reset column widths"));
    connect(reset, &QAction::triggered, this, &ResourceCenterVespiraView::resetColumnWidths);
    menu->popup(m_table->horizontalHeader()->mapToGlobal(point));
}

// Clearing m_userResizedColumns lets later automatic passes resize again, and the forced pass
// applies the default widths now.
void ResourceCenterVespiraView::resetColumnWidths()
{
    m_userResizedColumns = false;
    applyColumnWidths(true);
}

// Headers, visibility and sorting depend on the level: folder level hides columns 3, 5 and 6, and
// data-set level hides column 4. Only the action column has a fixed width. Status and action are
// unsortable only at data-set level. The first call sorts by name ascending and forces the widths;
// later calls leave manual resizes alone.
void ResourceCenterVespiraView::setupTableColumns()
{
    m_tableModel->setColumnCount(ColumnCount);
    const QStringList folderHeaders{tr("Name"), tr("Entry Type"), tr("Result Types"), QString(), tr("Updated"),
                                    QString(), QString()};
    const QStringList dataSetHeaders{tr("Name"), tr("Result Type"), tr("Format"), tr("Size"), QString(),
                                     tr("Status"), QString()};
    const QStringList& headers = m_dataSetLevel ? dataSetHeaders : folderHeaders;
    QHeaderView* header = m_table->horizontalHeader();
    for (int column = 0; column < ColumnCount; ++column) {
        auto* item = new QStandardItem(headers.at(column));
        item->setData(int(columnAlignment(column)), Qt::TextAlignmentRole);
        m_tableModel->setHorizontalHeaderItem(column, item);
        header->setSectionResizeMode(column, column == ActionColumn ? QHeaderView::Fixed : QHeaderView::Interactive);
        const bool shown = m_dataSetLevel ? column != 4 : column != 3 && column != StatusColumn && column != ActionColumn;
        m_table->setColumnHidden(column, !shown);
        m_table->setColumnSortingEnabled(column, !(m_dataSetLevel && (column == StatusColumn || column == ActionColumn)));
    }
    if (!m_widthsAppliedOnce) {
        header->setSortIndicator(0, Qt::AscendingOrder);
        applyColumnWidths(true);
    } else {
        applyColumnWidths(false);
    }
}

QList<int> ResourceCenterVespiraView::computeTableColumnWidths(int availableWidth, bool dataSetLevel) const
{
    const DownloadColumnSpec* specs = dataSetLevel ? DataSetColumns : FolderColumns;
    return distributeColumnWidths(availableWidth, QList<DownloadColumnSpec>(specs, specs + ColumnCount)).widths;
}

// Skips when the user has resized columns unless forced, and skips while the viewport has no width
// yet, so m_widthsAppliedOnce stays false until widths are really set. m_applyingWidths is raised
// while widths are written, marking these resizes as coming from this method.
void ResourceCenterVespiraView::applyColumnWidths(bool force)
{
    if (!m_table->viewport() || (m_userResizedColumns && !force))
        return;
    const int width = m_table->viewport()->width();
    if (width <= 0)
        return;
    const QList<int> widths = computeTableColumnWidths(width, m_dataSetLevel);
    m_applyingWidths = true;
    for (int column = 0; column < ColumnCount && column < widths.size(); ++column)
        m_table->setColumnWidth(column, widths.at(column));
    m_applyingWidths = false;
    m_widthsAppliedOnce = true;
}

// Merges repeated requests into one pass on the next event-loop turn. The flag is cleared before
// the pass runs, so a request made during the pass queues another one.
void ResourceCenterVespiraView::scheduleColumnWidths()
{
    if (m_widthPassQueued)
        return;
    m_widthPassQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_widthPassQueued = false;
        applyColumnWidths(false);
    });
}

void ResourceCenterVespiraView::updateViewModeButtons()
{
    // Blocking signals keeps the rebuild of the buttons from being reported as a user choice. The
    // button values 0 and 1 are passed in the same int form as m_viewMode.
    const QSignalBlocker blocker(m_viewModeSwitch);
    QList<UxSegmentedButtonItem> items;
    items << UxSegmentedButtonItem{tr("Cards"), 0, UxIcon::getFluentIcon(61666, 16), tr("Card view")}
          << UxSegmentedButtonItem{tr("Table"), 1, UxIcon::getFluentIcon(59645, 16), tr("Table view")};
    m_viewModeSwitch->setButtons(items, int(m_viewMode));
}

// Shows the state view unless loading is finished and the body is Content. The selection is copied
// into the view being shown from the other one, and that view's layout pass is queued.
void ResourceCenterVespiraView::applyViewMode()
{
    const bool content = !m_loadingIndicatorShown && m_bodyState == Content;
    if (!content)
        m_stack->setCurrentWidget(m_stateView);
    else
        m_stack->setCurrentWidget(m_viewMode == Cards ? static_cast<QWidget*>(m_cardList) : m_table);
    m_cardList->setVisible(content && m_viewMode == Cards);
    m_table->setVisible(content && m_viewMode == Table);
    if (m_viewMode == Table) {
        syncSelectionFromCards();
        scheduleColumnWidths();
    } else {
        syncSelectionFromTable();
        scheduleCardLayout();
    }
}

// Returns at once during another sync. An empty or unmatched card id leaves the table selection as
// it was, unlike selectEntry, which clears it.
void ResourceCenterVespiraView::syncSelectionFromCards()
{
    if (m_syncingSelection)
        return;
    const QString id = entryIdOf(m_cardList->currentIndex());
    const bool syncing = m_syncingSelection;
    m_syncingSelection = true;
    for (int r = 0; r < m_tableModel->rowCount(); ++r) {
        const QModelIndex index = m_tableModel->index(r, 0);
        if (!id.isEmpty() && entryIdOf(index) == id) {
            m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            break;
        }
    }
    m_syncingSelection = syncing;
}

// Mirror of syncSelectionFromCards: copies the table's current entry into the card list and leaves
// the card selection alone when there is no match.
void ResourceCenterVespiraView::syncSelectionFromTable()
{
    if (m_syncingSelection)
        return;
    const QString id = entryIdOf(m_table->currentIndex());
    const bool syncing = m_syncingSelection;
    m_syncingSelection = true;
    for (int r = 0; r < m_cardModel->rowCount(); ++r) {
        const QModelIndex index = m_cardModel->index(r, 0);
        if (!id.isEmpty() && entryIdOf(index) == id) {
            m_cardList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            break;
        }
    }
    m_syncingSelection = syncing;
}

// Merges requests the same way as scheduleColumnWidths, so several changes in one event-loop turn
// give a single layout pass.
void ResourceCenterVespiraView::scheduleCardLayout()
{
    if (m_cardLayoutQueued)
        return;
    m_cardLayoutQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_cardLayoutQueued = false;
        layoutCards();
    });
}

// m_cardLayoutRunning makes a call from inside a running pass return at once. Card and cell sizes
// are sent to the delegate only when valid, non-empty and changed. Horizontal margins come from
// the grid and are clamped to zero or more, with a fixed vertical margin of 2. The grid size is
// cleared before the items are laid out again and the viewport is repainted.
void ResourceCenterVespiraView::layoutCards()
{
    if (m_cardLayoutRunning || !m_cardList->viewport())
        return;
    m_cardLayoutRunning = true;
    ResourceCenterCardGridLayout::Input input;
    input.viewportWidth = m_cardList->cardLayoutWidth();
    input.itemCount = m_cardModel->rowCount();
    input.preferredGap = 16;
    const ResourceCenterCardGridLayout::Result grid = ResourceCenterCardGridLayout::compute(input);
    const QSize card(grid.cardWidth, grid.cardHeight);
    const QSize cell(grid.cellWidth, grid.cellHeight);
    if (card.isValid() && !card.isEmpty() && card != m_cardDelegate->cardSize())
        m_cardDelegate->setCardSize(card);
    if (cell.isValid() && !cell.isEmpty() && cell != m_cardDelegate->cellSize())
        m_cardDelegate->setCellSize(cell);
    const QMargins margins(qMax(0, grid.leftMargin), 2, qMax(0, grid.rightMargin), 2);
    if (margins != m_cardList->viewportMargins())
        m_cardList->setViewportMargins(margins);
    m_cardList->setSpacing(grid.gap);
    if (cell.isValid() && !cell.isEmpty()) {
        m_cardList->setUniformItemWidth(cell.width());
        m_cardList->setItemHeight(cell.height());
    }
    m_cardList->setGridSize(QSize());
    m_cardList->doItemsLayout();
    m_cardList->viewport()->update();
    m_cardLayoutRunning = false;
}
