#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// One list of the Download Center over the page's single source model: the completed or the active rows,
// active rows only for the signed-in account, matched against the trimmed search text (ignoring case),
// sorted by the proxy's sort role with stable tie-breaks. GUI thread only.
class DownloadFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit DownloadFilterProxyModel(bool completedList, QObject* parent = nullptr);

    bool isCompletedList() const { return m_completedList; }
    // Trims; only a changed text re-filters.
    void setSearchText(const QString& text);
    QString searchText() const { return m_searchText; }
    // Trims the scope; only a change of any value re-filters.
    void setAccountContext(bool signedIn, int serviceRegion, const QString& accountScopeId);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool m_completedList;
    bool m_signedIn = false;
    int m_serviceRegion = 0;
    QString m_accountScopeId;
    QString m_searchText;
};
