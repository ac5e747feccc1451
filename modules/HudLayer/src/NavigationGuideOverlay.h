#pragma once

#include "NavigationGuideContent.h"

#include <QGridLayout>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QVariantAnimation;
class UxLabel;
class UxPushButton;
class UxSegmentedControl;
class UxSelectorWidget;

// The navigation guide panel: a title with a pin button, the panel-size switch (S, M, L = 70, 80, 90 %)
// and the orbit and fly tables as two tabs of tiles, two per row in five rows. The width follows the
// scale (800 px at 100 %); the size preset is stored in the appearance settings when the user changes it
// here, and followed (not written back) when it changes elsewhere. GUI thread only.
class NavigationGuideOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int GridRows = 5;

    NavigationGuideOverlay();
    ~NavigationGuideOverlay() override;

    void setSelectedNavMode(int mode);
    int selectedNavMode() const { return m_selectedNavMode; }
    void setPinned(bool pinned);
    bool isPinned() const;
    // Clamps to 0..2; animates when visible, applies at once otherwise; `persist` writes the setting.
    void setSizePreset(int preset, bool persist);
    int sizePreset() const { return m_sizePreset; }
    // Clamps to [70, 90] and rescales every tile and filler.
    void setScalePercent(double percent);
    double scalePercent() const { return m_scalePercent; }
    void updatePanelGeometry();
    // The tallest the panel may be (0: no limit); a taller content scrolls inside the mode pages.
    void setMaximumPanelHeight(int height);
    int maximumPanelHeight() const { return m_maxPanelHeight; }
    // Stops a running scale animation and applies the preset's scale.
    void finishScaleAnimation();

    // Tiles and fillers of a tab (0 orbit, 1 fly), in grid order.
    QList<QWidget*> cells(int mode) const;
    QGridLayout* grid(int mode) const { return mode == 1 ? m_flyGrid : m_orbitGrid; }
    UxSegmentedControl* sizeControl() const { return m_sizeControl; }
    UxSelectorWidget* modeSelector() const { return m_selector; }
    UxPushButton* pinButton() const { return m_pinButton; }

signals:
    void selectedNavModeChanged(int mode);
    void pinToggled(bool pinned);
    void preferredSizeChanged(const QSize& size);

protected:
    void changeEvent(QEvent* event) override;

private:
    void setupUi();
    void retranslateUi();
    void rebuildTiles();
    void refreshSizeControl();
    int fillerHeight() const;

    int m_selectedNavMode = 0;
    int m_sizePreset = 1;
    int m_maxPanelHeight = 0;
    double m_scalePercent = 80.0;
    UxLabel* m_title = nullptr;
    UxPushButton* m_pinButton = nullptr;
    UxLabel* m_sizeLabel = nullptr;
    UxSegmentedControl* m_sizeControl = nullptr;
    UxSelectorWidget* m_selector = nullptr;
    QGridLayout* m_orbitGrid = nullptr;
    QGridLayout* m_flyGrid = nullptr;
    QVariantAnimation* m_animation = nullptr;
    QList<QPointer<QWidget>> m_cells;
    QSize m_lastPreferredSize;
};
