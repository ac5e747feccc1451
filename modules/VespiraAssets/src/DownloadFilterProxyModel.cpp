/*
 * Filters and sorts one list of the Download Center over the shared source model. Search text and
 * account context are stored trimmed, and each setter re-filters only on a change.
 * filterAcceptsRow reads the completed flag, region, scope and search text from item roles.
 * lessThan orders by the current sort role with a fixed chain of tie-breaks.
 */
#include "DownloadFilterProxyModel.h"

#include "DownloadCenterItems.h"
#include "DownloadCenterPaths.h"
#include "VespiraRegions.h"

#include <QDateTime>

using namespace ResourceCenterDownloadCenter;

DownloadFilterProxyModel::DownloadFilterProxyModel(bool completedList, QObject* parent)
    : QSortFilterProxyModel(parent), m_completedList(completedList)
{
    // Dynamic filtering and sorting move rows as upserts rewrite their roles, without a manual
    // invalidate.
    setDynamicSortFilter(true);
}

void DownloadFilterProxyModel::setSearchText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_searchText)
        return;
    m_searchText = trimmed;
    invalidateFilter();
}

void DownloadFilterProxyModel::setAccountContext(bool signedIn, int serviceRegion, const QString& accountScopeId)
{
    const QString scope = accountScopeId.trimmed();
    if (signedIn == m_signedIn && serviceRegion == m_serviceRegion && scope == m_accountScopeId)
        return;
    m_signedIn = signedIn;
    m_serviceRegion = serviceRegion;
    m_accountScopeId = scope;
    invalidateFilter();
}

bool DownloadFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (index.data(CompletedRole).toBool() != m_completedList)
        return false;
    // Rows store their region by name; an unrecognised name falls back to None before the account
    // test.
    const int rowRegion = ResourceCenterVespira::serviceRegionFromName(index.data(ServiceRegionRole).toString(),
                                                                       ResourceCenterVespira::None);
    if (!isVisibleForAccount(m_completedList, m_signedIn, m_serviceRegion, m_accountScopeId, rowRegion,
                             index.data(AccountScopeIdRole).toString()))
        return false;
    if (!m_searchText.isEmpty())
        return index.data(SearchTextRole).toString().contains(m_searchText, Qt::CaseInsensitive);
    return true;
}

bool DownloadFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int role = sortRole();
    const QVariant a = left.data(role);
    const QVariant b = right.data(role);
    int order = 0;
    // Dates and sizes compare by value. Every other role compares its text with the locale, so
    // names sort for the user rather than by code unit.
    if (role == StartedAtRole || role == CompletedAtRole) {
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        order = x < y ? -1 : (y < x ? 1 : 0);
    } else if (role == SizeBytesRole) {
        const qlonglong x = a.toLongLong();
        const qlonglong y = b.toLongLong();
        order = x < y ? -1 : (y < x ? 1 : 0);
    } else {
        order = QString::localeAwareCompare(a.toString(), b.toString());
    }
    if (order != 0)
        return order < 0;

    // Ties read the same in both directions: lessThan answers with the sort order folded in, so the
    // view's reversal for a descending sort is undone here.
    const bool descending = sortOrder() == Qt::DescendingOrder;
    // In the completed list, ties on another role break by completion time, newer first.
    if (m_completedList && role != CompletedAtRole) {
        const QDateTime x = left.data(CompletedAtRole).toDateTime();
        const QDateTime y = right.data(CompletedAtRole).toDateTime();
        if (x != y) {
            const bool newerFirst = y < x; // left is more recent
            return descending ? !newerFirst : newerFirst;
        }
    }
    const QString kx = left.data(KeyRole).toString();
    const QString ky = right.data(KeyRole).toString();
    // Equal keys return false so a row never precedes itself. Since keys identify rows, this last
    // test settles every tie between distinct rows.
    if (kx == ky)
        return false;
    const bool keyAscending = kx < ky; // UTF-16 code unit order
    return descending ? !keyAscending : keyAscending;
}

#include "moc_DownloadFilterProxyModel.cpp"
