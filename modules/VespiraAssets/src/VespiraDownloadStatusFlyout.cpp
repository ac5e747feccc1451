/*
 * Builds and fills the flyout that lists active cloud downloads. The constructor builds a fixed
 * widget tree once: a header whose button emits viewDownloadsRequested, a summary line, a
 * single-download section and RowCount preallocated rows. retranslate and refresh then fill that
 * tree. setItems and setSummaryText only change texts and visibility, and no widget is created
 * after construction. A language change re-runs retranslate and refresh.
 */
#include "VespiraDownloadStatusFlyout.h"

#include "VespiraDownloadStatusText.h"
#include "VespiraLabelStyle.h"

#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

using ResourceCenterVespira::CloudDownloadProgress;

namespace {

constexpr int kDownloadsGlyph = 0xE8A7;

// Single-line label, 20 px high, aligned left and vertically centred; caption labels get the
// caption color that the detail and summary lines use.
UxLabel* rowLabel(QWidget* parent, bool caption)
{
    auto* label = new UxLabel(parent);
    label->setTextStyle(1);
    label->setFixedHeight(20);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    if (caption)
        VespiraLabelStyle::setSystemColor(label, VespiraLabelStyle::CaptionColor);
    return label;
}

// Stacks a name and a detail label 2 px apart; SetMinimumSize keeps the owner at least as large as
// both labels need.
QVBoxLayout* twoLineLayout(QWidget* owner, UxLabel* name, UxLabel* detail)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(name);
    layout->addWidget(detail);
    return layout;
}

} // namespace

VespiraDownloadStatusFlyout::VespiraDownloadStatusFlyout(const UxFlyoutOptions& options, QWidget* parent)
    : UxFlyoutPanel(options, parent)
{
    buildContent();
    retranslate();
    refresh();
}

void VespiraDownloadStatusFlyout::buildContent()
{
    QVBoxLayout* layout = nullptr;
    // The content is created without a parent and handed to setCentralWidget once every section
    // has been added.
    QWidget* content = VespiraLabelStyle::createFlyoutContent(nullptr, &layout);

    auto* header = new QWidget(content);
    header->setFixedHeight(32);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(16);
    m_titleLabel = new UxLabel(header);
    m_titleLabel->setTextStyle(3);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_viewDownloadsButton = new UxPushButton(UxIcon::getFluentIcon(kDownloadsGlyph, 16, 16, 16), QString(), header);
    m_viewDownloadsButton->setButtonStyle(UxPushButton::IconOnlyStyle);
    m_viewDownloadsButton->setDensity(1);
    m_viewDownloadsButton->setSubtle(true);
    m_viewDownloadsButton->setNeutralTheme(true);
    // Fixed to its hint so the header's stretch, not the button, absorbs any extra width.
    m_viewDownloadsButton->setFixedSize(m_viewDownloadsButton->sizeHint());
    connect(m_viewDownloadsButton, &QPushButton::clicked, this, &VespiraDownloadStatusFlyout::viewDownloadsRequested);
    headerLayout->addWidget(m_titleLabel);
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_viewDownloadsButton);
    layout->addWidget(header);

    m_summaryLabel = rowLabel(content, true);
    m_summaryLabel->hide();
    layout->addWidget(m_summaryLabel);

    m_singleSection = new QWidget(content);
    m_singleNameLabel = rowLabel(m_singleSection, false);
    m_singleDetailLabel = rowLabel(m_singleSection, true);
    twoLineLayout(m_singleSection, m_singleNameLabel, m_singleDetailLabel);
    layout->addWidget(m_singleSection);

    m_listArea = new QWidget(content);
    auto* listLayout = new QVBoxLayout(m_listArea);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    listLayout->setSizeConstraint(QLayout::SetMinimumSize);
    // All RowCount rows are created up front; refresh only fills, shows or hides them, so the
    // pointers returned by the row accessors stay valid.
    for (int i = 0; i < RowCount; ++i) {
        Row row;
        row.widget = new QWidget(m_listArea);
        row.widget->setFixedHeight(42);
        row.widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row.widget->setAttribute(Qt::WA_TranslucentBackground);
        row.name = rowLabel(row.widget, false);
        row.detail = rowLabel(row.widget, true);
        twoLineLayout(row.widget, row.name, row.detail);
        listLayout->addWidget(row.widget);
        m_rows.append(row);
    }
    layout->addWidget(m_listArea);
    setCentralWidget(content);
}

void VespiraDownloadStatusFlyout::retranslate()
{
    m_titleLabel->setText(tr("Vespira Downloads"));
    m_viewDownloadsButton->setToolTip(tr("View Downloads"));
    // The summary text is supplied by the owner and is only re-elided here, not translated.
    VespiraLabelStyle::setElidedText(m_summaryLabel, m_summaryText, TextWidth);
}

UxLabel* VespiraDownloadStatusFlyout::rowNameLabel(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index).name : nullptr;
}

UxLabel* VespiraDownloadStatusFlyout::rowDetailLabel(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index).detail : nullptr;
}

QWidget* VespiraDownloadStatusFlyout::rowWidget(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index).widget : nullptr;
}

void VespiraDownloadStatusFlyout::setItems(const QList<CloudDownloadProgress>& items)
{
    m_items = items;
    refresh();
}

void VespiraDownloadStatusFlyout::setSummaryText(const QString& text)
{
    if (text == m_summaryText)
        return;
    m_summaryText = text;
    VespiraLabelStyle::setElidedText(m_summaryLabel, m_summaryText, TextWidth);
}

void VespiraDownloadStatusFlyout::refresh()
{
    using namespace VespiraDownloadStatusText;
    const int n = m_items.size();
    // Zero items hide all three sections. One item shows only the single section with the full
    // detail line. Two or more show the summary and the list.
    m_summaryLabel->setVisible(n > 1);
    m_singleSection->setVisible(n == 1);
    m_listArea->setVisible(n > 1);
    if (n == 1) {
        VespiraLabelStyle::setElidedText(m_singleNameLabel, itemTitle(m_items.first()), TextWidth);
        VespiraLabelStyle::setElidedText(m_singleDetailLabel, itemDetail(m_items.first(), true), TextWidth);
    }
    // Rows filled with records: none for fewer than two items, n when n fits in RowCount, else
    // RowCount - 1 so the last row can hold the overflow. With 7 items and RowCount 4, rows 0 to 2
    // show the first three records and row 3 reads "4 more downloads".
    const int recordRows = n > 1 ? (n > RowCount ? RowCount - 1 : n) : 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows.at(i);
        if (i < recordRows) {
            VespiraLabelStyle::setElidedText(row.name, itemTitle(m_items.at(i)), TextWidth);
            VespiraLabelStyle::setElidedText(row.detail, itemDetail(m_items.at(i), false), TextWidth);
            row.widget->show();
        } else if (n > RowCount && i == RowCount - 1) {
            VespiraLabelStyle::setElidedText(row.name, tr("%1 more downloads").arg(n - (RowCount - 1)), TextWidth);
            VespiraLabelStyle::setElidedText(row.detail, tr("Open Downloads to view the full list"), TextWidth);
            row.widget->show();
        } else {
            row.widget->hide();
        }
    }
    refreshContentGeometry();
}

void VespiraDownloadStatusFlyout::changeEvent(QEvent* event)
{
    UxFlyoutPanel::changeEvent(event);
    // The base class sees the event first; on a language change the fixed texts are retranslated
    // and refresh rebuilds the item texts, which come from translating helpers.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        refresh();
    }
}

#include "moc_VespiraDownloadStatusFlyout.cpp"
