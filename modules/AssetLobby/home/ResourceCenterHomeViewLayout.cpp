// ResourceCenterHomeView: table column widths, the card grid and the recent header's density. Every
// step is merged to one per event-loop turn and suspended while the drop area animates.
#include "ResourceCenterHomeView.h"

#include <ResourceCenterCardGridLayout.h>
#include <ResourceCenterCardListView.h>
#include <ResourceCenterResourceCardDelegate.h>
#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconButtonDelegate.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxTableView.h>
#include <UxWidgets/UxTag.h>

#include <ResourceCenterDisplayFormatter.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyle>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStackedLayout>
#include <QTimer>

namespace {
constexpr int DefaultActionsWidth = 280;
constexpr int NarrowestElidedColumn = 120;
} // namespace

QList<DownloadColumnSpec> ResourceCenterHomeView::tableColumnSpecs(int actionsWidth)
{
    return {{200, 280, 480, 3, 3}, {80, 160, 160, 0, 2}, {80, 160, 160, 0, 2}, {160, 200, 200, 0, 2},
            {80, 160, 160, 0, 1},  {80, 160, 160, 0, 2}, {200, 320, 720, 4, 4},
            {actionsWidth, actionsWidth, actionsWidth, 0, 0}};
}

QVector<int> ResourceCenterHomeView::columnTextWidths() const
{
    QVector<int> need(ActionsColumn, 0);
    if (!m_table || !m_model)
        return need;
    // Paddings as the cells draw them: the default cell insets its text by 8 px and the style's text margin on
    // each side; the name cell by the margin only, with the "Current" tag at its right.
    const int margin = m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1;
    const QFontMetrics cells = m_table->fontMetrics();
    const QHeaderView* header = m_table->horizontalHeader();
    const QFontMetrics headers = header->fontMetrics();
    const QString tagText = QCoreApplication::translate("ResourceCenterCardViewModel", "Current");
    const int tag = UxTag::getTagSizeHint(tagText, m_table->font(), 4).width() + 8;
    const auto cellWidth = [&](const QString& text) { return cells.horizontalAdvance(text) + 2 * margin + 1 + 16; };
    for (int column = 0; column < ActionsColumn; ++column) {
        // Header: its padding of 8 px a side and room for the sort arrow, or what the header's style asks.
        const QString label = m_model->headerData(column, Qt::Horizontal).toString();
        need[column] = qMax(headers.horizontalAdvance(label) + 16 + 24, header->sectionSizeHint(column));
    }
    for (int row = 0; row < m_model->rowCount(); ++row) {
        for (int column = 0; column < ActionsColumn; ++column) {
            const QStandardItem* item = m_model->item(row, column);
            if (!item)
                continue;
            int width = 0;
            if (column == Name) {
                const ResourceCenterCardViewModel card = item->data(CardViewModelRole).value<ResourceCenterCardViewModel>();
                width = cells.horizontalAdvance(card.name.isEmpty() ? item->text() : card.name) + 2 * margin + 1
                        + (card.current ? tag : 0);
            } else {
                width = cellWidth(item->text());
            }
            need[column] = qMax(need[column], width);
        }
    }
    // Dates and sizes change while they show (the clock, a size measured later): their columns hold the widest
    // text of every form, with the font's widest digit in place of each digit.
    QChar widestDigit = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (cells.horizontalAdvance(QLatin1Char(digit)) > cells.horizontalAdvance(widestDigit))
            widestDigit = QLatin1Char(digit);
    const auto widest = [&](const QStringList& shapes) {
        int width = 0;
        for (QString text : shapes) {
            for (QChar& c : text)
                if (c.isDigit())
                    c = widestDigit;
            width = qMax(width, cellWidth(text));
        }
        return width;
    };
    need[LastOpened] = qMax(need[LastOpened], widest(ResourceCenterDisplayFormatter::lastOpenedTextShapes()));
    need[Size] = qMax(need[Size], widest(ResourceCenterDisplayFormatter::byteSizeTextShapes()));
    return need;
}

QList<DownloadColumnSpec> ResourceCenterHomeView::fittedColumnSpecs() const
{
    QList<DownloadColumnSpec> specs = tableColumnSpecs(actionsColumnWidth());
    if (!m_table || !m_model)
        return specs;
    const QVector<int> need = columnTextWidths();
    for (int column = 0; column < ActionsColumn; ++column) {
        DownloadColumnSpec& spec = specs[column];
        const int n = need[column];
        if (column == Name || column == Path) {
            // They give way to the short columns, down to their usual minimum (or their widest text when it
            // is narrower), and take all the width the others leave: nothing stays free right of Path.
            spec.minimum = qMin(spec.minimum, n);
            spec.preferred = n;
            spec.maximum = QWIDGETSIZE_MAX;
        } else {
            // A short column holds its widest text whole, no more and no less.
            spec = DownloadColumnSpec{n, n, n, 0, 0};
        }
    }
    return specs;
}

DownloadColumnWidths ResourceCenterHomeView::solvedColumnWidths(int width) const
{
    QList<DownloadColumnSpec> specs = fittedColumnSpecs();
    const DownloadColumnWidths usual = distributeColumnWidths(width, specs);
    if (usual.overflow == 0)
        return usual;
    // Rather than scroll the short columns out of sight, Name and Path go below their usual minimum, down
    // to a width that still shows a few letters of each end.
    for (int column : {int(Name), int(Path)})
        specs[column].minimum = qMin(specs[column].minimum, NarrowestElidedColumn);
    return distributeColumnWidths(width, specs);
}

int ResourceCenterHomeView::actionsColumnWidth() const
{
    if (!m_rowButtons || !m_tableProxy || m_tableProxy->rowCount() == 0)
        return DefaultActionsWidth;
    const int required = m_rowButtons->getActionGroupRequiredWidth(m_tableProxy->index(0, ActionsColumn));
    if (required <= 0)
        return DefaultActionsWidth;
    return qMax(160, (required + 3) / 4 * 4);
}

void ResourceCenterHomeView::applyTableColumnWidths(bool force)
{
    if (!m_table || !m_table->viewport())
        return;
    const int actions = actionsColumnWidth();
    const bool saved = m_applyingColumnWidths;
    m_applyingColumnWidths = true;
    if (m_columnWidthsUserAdjusted && !force) {
        m_table->setColumnWidth(ActionsColumn, actions);
        m_applyingColumnWidths = saved;
        return;
    }
    const int width = m_table->viewport()->width();
    if (width <= 0) {
        m_applyingColumnWidths = saved;
        return;
    }
    const DownloadColumnWidths widths = solvedColumnWidths(width);
    for (int column = 0; column < ColumnCount && column < widths.widths.size(); ++column)
        m_table->setColumnWidth(column, widths.widths[column]);
    m_columnWidthsInitialized = true;
    m_applyingColumnWidths = saved;
}

void ResourceCenterHomeView::scheduleTableColumnFit()
{
    if (m_columnFitScheduled)
        return;
    m_columnFitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_columnFitScheduled = false;
        applyTableColumnWidths(false);
    });
}

void ResourceCenterHomeView::resetColumnWidths()
{
    m_columnWidthsUserAdjusted = false;
    applyTableColumnWidths(true);
}

void ResourceCenterHomeView::showHeaderMenu(const QPoint& pos)
{
    auto* menu = new UxMenu(this);
    menu->setObjectName(QStringLiteral("ResourceCenterRecentHeaderMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setIsPopupContainer(true);
    QAction* reset = menu->addUxIconAction(UxIcon::getFluentIcon(0xE7A7, 16),
                                           QCoreApplication::translate("ResourceCenterHomeView", "Reset column widths"));
    connect(reset, &QAction::triggered, this, &ResourceCenterHomeView::resetColumnWidths);
    menu->popup(m_table->horizontalHeader()->mapToGlobal(pos));
}

void ResourceCenterHomeView::applyCardLayout()
{
    if (m_dropAreaAnimating || m_applyingCardLayout || !m_cardList || !m_cardList->viewport() || !m_cardDelegate)
        return;
    m_applyingCardLayout = true;
    const QMargins margins = m_cardList->viewportMargins();
    ResourceCenterCardGridLayout::Input input;
    input.viewportWidth = m_cardList->cardLayoutWidth();
    input.itemCount = m_cardsProxy->rowCount();
    input.preferredGap = 16;
    input.fixedSizeMode = true;
    const ResourceCenterCardGridLayout::Result grid = ResourceCenterCardGridLayout::compute(input);
    const QSize card(grid.cardWidth, grid.cardHeight);
    const QSize cell(grid.cellWidth, grid.cellHeight);
    if (card.width() > 0 && card.height() > 0 && card != m_cardDelegate->cardSize())
        m_cardDelegate->setCardSize(card);
    if (cell.width() > 0 && cell.height() > 0 && cell != m_cardDelegate->cellSize())
        m_cardDelegate->setCellSize(cell);
    const QMargins wanted(qMax(0, grid.leftMargin), 2, qMax(0, grid.rightMargin), 2);
    if (wanted != margins)
        m_cardList->setViewportMargins(wanted);
    m_cardList->setSpacing(grid.gap);
    if (cell.width() > 0 && cell.height() > 0) {
        m_cardList->setUniformItemWidth(cell.width());
        m_cardList->setItemHeight(cell.height());
    }
    m_cardList->setGridSize(QSize());
    m_cardList->doItemsLayout();
    m_cardList->viewport()->update();
    m_applyingCardLayout = false;
}

void ResourceCenterHomeView::scheduleCardLayout()
{
    if (m_dropAreaAnimating || m_cardLayoutScheduled)
        return;
    m_cardLayoutScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_cardLayoutScheduled = false;
        if (m_initialCardLayoutPending)
            tryInitialCardLayout();
        else
            applyCardLayout();
    });
}

bool ResourceCenterHomeView::tryInitialCardLayout()
{
    if (!m_initialCardLayoutPending || m_dropAreaAnimating || m_applyingCardLayout || !isVisible() || m_viewMode != Cards
        || !m_stack || m_stack->currentWidget() != m_cardList || !m_cardList->viewport())
        return false;
    // A maximised window still on its way to the screen's size lays out later.
    if (const QWidget* top = window()) {
        if (top->isMaximized()) {
            const QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
            const QSize available = screen ? screen->availableGeometry().size() : top->size();
            if (qAbs(top->width() - available.width()) > 2 || qAbs(top->height() - available.height()) > 2)
                return false;
        }
    }
    applyCardLayout();
    if (!m_initialCardLayoutSettleScheduled) {
        m_initialCardLayoutSettleScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_initialCardLayoutPending = false;
            m_initialCardLayoutSettleScheduled = false;
        });
    }
    return true;
}

void ResourceCenterHomeView::updateHeaderDensity()
{
    if (!m_sortFieldButton || !m_sortOrderButton || !m_removeButton || !m_viewModeControl || !m_searchHint || !m_title
        || !m_recentHeader)
        return;
    const int required = m_fullSortButtonSize.width() + m_removeButton->sizeHint().width()
                         + m_viewModeControl->sizeHint().width() + m_searchHint->sizeHint().width()
                         + m_title->sizeHint().width() + getUxButtonMetrics(1).height + 332;
    const int available = m_recentHeader->contentsRect().width();
    // The full button's fixed width makes the header's minimum width the required width itself, so a header
    // squeezed to that minimum counts as too narrow; otherwise it could never become compact.
    const bool compact = available > 0 && available <= required;
    m_sortFieldButton->setDensity(compact ? 0 : 1);
    m_sortFieldButton->setButtonStyle(compact ? 3 : 1);
    m_sortOrderButton->setDensity(compact ? 0 : 1);
}
