#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QMenu;
class UxPushButton;

// A folder path bar: back, forward, up and refresh buttons and the path as clickable breadcrumbs.
//
// The bar keeps a history of paths (lists of segments). Back, forward and up move the bar to the new path
// first and then emit the matching signal with it; a breadcrumb click cuts the path after that crumb, records
// it and emits breadcrumbClicked (the receiver reads getPathSegments). With overflow mode 1 the leading crumbs
// that do not fit collapse into a "…" button whose menu lists them. Segments are shown as plain text.
class UxPathNavigationBar : public QWidget
{
    Q_OBJECT
public:
    explicit UxPathNavigationBar(QWidget* parent = nullptr);
    ~UxPathNavigationBar() override;

    // Shows `segments`; with `record`, a history step is added (and the forward steps are dropped) unless
    // the path equals the current one.
    void setPathSegments(const QStringList& segments, bool record = true);
    QStringList getPathSegments() const;
    void clearHistory();
    bool canGoBack() const;
    bool canGoForward() const;

    void setSubtle(bool subtle);
    bool getSubtle() const;
    void setBreadcrumbSubtle(bool subtle);
    bool getBreadcrumbSubtle() const;
    // Without interaction the crumbs are drawn as text only.
    void setBreadcrumbsInteractive(bool interactive);
    bool getBreadcrumbsInteractive() const;
    // 0: crumbs are elided; 1: leading crumbs collapse into an overflow menu.
    void setOverflowMode(int mode);
    int getOverflowMode() const;

    // How many leading crumbs sit in the overflow menu now.
    int getOverflowCount() const;

    void goBack();
    void goForward();
    void goUp();

signals:
    void backRequested(const QStringList& segments);
    void forwardRequested(const QStringList& segments);
    void upRequested(const QStringList& segments);
    void refreshRequested();
    void breadcrumbClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildCrumbs();
    void layoutCrumbs();
    void updateButtons();
    void clickCrumb(int index);

    QHBoxLayout* m_crumbRow = nullptr;
    UxPushButton* m_back = nullptr;
    UxPushButton* m_forward = nullptr;
    UxPushButton* m_up = nullptr;
    UxPushButton* m_refresh = nullptr;
    UxPushButton* m_overflow = nullptr;
    QMenu* m_overflowMenu = nullptr;
    QWidget* m_crumbArea = nullptr;
    QList<QWidget*> m_crumbs;     // crumb buttons
    QList<QWidget*> m_separators; // chevrons before crumbs 1..n
    QList<QStringList> m_history;
    int m_historyIndex = -1;
    QStringList m_segments;
    int m_overflowMode = 1;
    int m_overflowCount = 0;
    bool m_subtle = false;
    bool m_breadcrumbSubtle = true;
    bool m_interactive = true;
};
