#pragma once

#include <UxWidgets/UxFlyoutPanel.h>

#include <QMap>
#include <QPointer>

class QGridLayout;
class UxCard;
class UxLabel;
class UxPushButton;

// The panel the frame-rate capsule opens: a title with a pin button and the cards Real-time Status, CPU,
// Memory and GPU, one row per metric role (name left, value right). The monitor controller decides which
// rows are shown and what they say; the panel lays out, elides and colours. GUI thread only.
class SystemPerformanceFlyout : public UxFlyoutPanel
{
    Q_OBJECT
public:
    // Width of a value, and of a row name.
    static constexpr int ValueWidth = 248;
    static constexpr int NameWidth = 112;

    SystemPerformanceFlyout(QWidget* anchor, bool lightDismiss, QWidget* parent = nullptr);
    ~SystemPerformanceFlyout() override;

    // Shows and hides rows (role -> visible); a card is shown while one of its rows is.
    void setMetricVisibility(const QMap<int, bool>& visibility);
    bool isMetricVisible(int role) const;
    // Sets a value: an empty text reads "N/A", and "N/A" is always drawn as unknown (level -1). Level -2 is
    // the normal text colour; a percentage picks the success, warning (from 70) or error (from 90) colour.
    void setMetricValue(int role, const QString& text, double level);

    // For tests and the screenshot: the value label of a role, its card, and the cards.
    UxLabel* valueLabel(int role) const;
    UxCard* cardOf(int role) const;
    UxPushButton* pinButton() const { return m_pinButton; }

signals:
    void pinStateChanged(bool pinned);
    void metricVisibilityChanged(int role, bool visible);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct MetricRow
    {
        QWidget* rowWidget = nullptr;
        UxLabel* nameLabel = nullptr;
        UxLabel* valueLabel = nullptr;
        UxCard* card = nullptr;
        bool multiLine = false;
    };

    void buildContent();
    UxCard* addCard(const QIcon& icon, QGridLayout*& grid, QWidget* content);
    void addRow(int role, int gridRow, UxCard* card, QGridLayout* grid, bool multiLine);
    void setLabelText(UxLabel* label, const QString& text, int width, bool multiLine);
    int twoLineHeight(const UxLabel* label) const;
    void onPinToggled(bool checked);
    void refreshGeometry();
    void retranslateUi();

    UxLabel* m_titleLabel = nullptr;
    UxCard* m_realtimeCard = nullptr;
    UxCard* m_cpuCard = nullptr;
    UxCard* m_memoryCard = nullptr;
    UxCard* m_gpuCard = nullptr;
    UxPushButton* m_pinButton = nullptr;
    QMap<int, MetricRow> m_rows;
    bool m_updatingVisibility = false;
};
