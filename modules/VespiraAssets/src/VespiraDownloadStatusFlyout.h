#pragma once

#include "CloudDownloadTypes.h"

#include <UxWidgets/UxFlyoutPanel.h>

#include <QList>

class UxLabel;
class UxPushButton;

// The flyout of the download status button: one active download in detail, or up to four rows (three and
// an overflow row when there are more than four), and a button to the Download Center. GUI thread only.
class VespiraDownloadStatusFlyout : public UxFlyoutPanel
{
    Q_OBJECT
public:
    explicit VespiraDownloadStatusFlyout(const UxFlyoutOptions& options, QWidget* parent = nullptr);

    // The records on show, in display order; refreshes the content.
    void setItems(const QList<ResourceCenterVespira::CloudDownloadProgress>& items);
    QList<ResourceCenterVespira::CloudDownloadProgress> items() const { return m_items; }
    // Shows the summary line (elided) when it differs from the current one.
    void setSummaryText(const QString& text);
    QString summaryText() const { return m_summaryText; }

    static constexpr int ContentWidth = 448;
    static constexpr int TextWidth = 400;
    static constexpr int RowCount = 4;

    // For tests: the labels of the single section and of row `index`.
    UxLabel* singleNameLabel() const { return m_singleNameLabel; }
    UxLabel* singleDetailLabel() const { return m_singleDetailLabel; }
    UxLabel* rowNameLabel(int index) const;
    UxLabel* rowDetailLabel(int index) const;
    QWidget* rowWidget(int index) const;
    QWidget* singleSection() const { return m_singleSection; }
    QWidget* listArea() const { return m_listArea; }
    UxLabel* summaryLabel() const { return m_summaryLabel; }
    UxPushButton* viewDownloadsButton() const { return m_viewDownloadsButton; }

signals:
    void viewDownloadsRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Row
    {
        QWidget* widget = nullptr;
        UxLabel* name = nullptr;
        UxLabel* detail = nullptr;
    };

    void buildContent();
    void retranslate();
    void refresh();

    UxLabel* m_titleLabel = nullptr;
    UxLabel* m_summaryLabel = nullptr;
    QWidget* m_singleSection = nullptr;
    UxLabel* m_singleNameLabel = nullptr;
    UxLabel* m_singleDetailLabel = nullptr;
    QWidget* m_listArea = nullptr;
    UxPushButton* m_viewDownloadsButton = nullptr;
    QList<Row> m_rows;
    QList<ResourceCenterVespira::CloudDownloadProgress> m_items;
    QString m_summaryText;
};
