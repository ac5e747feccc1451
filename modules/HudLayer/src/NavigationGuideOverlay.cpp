/*
 * Builds the navigation guide panel: a header with a title and a checkable pin button, a segmented
 * size control, and a selector holding two scrollable pages, each with a QGridLayout of tiles and
 * fillers. Nearly every size comes from m_scalePercent. setSizePreset maps a preset to a scale and
 * either animates through setScalePercent or applies it at once. setScalePercent resizes every
 * cell in m_cells and relayouts the grids, then updatePanelGeometry fixes the panel size and
 * reports it. The selector, size control and pin button are signal-blocked whenever the code sets
 * them, so only user actions emit selectedNavModeChanged or pinToggled, or persist a preset.
 */
#include "NavigationGuideOverlay.h"

#include "NavigationGuideGlyphs.h"

#include <AppearanceSettingsManager.h>
#include <TarsilonFocusOrderController.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxScrollArea.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxSelectorWidget.h>
#include <UxWidgets/UxTheme.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int PinGlyph = 0xE718;
constexpr int PinnedGlyph = 0xE77A;
constexpr int BaseWidth = 800;
constexpr int BaseRowHeight = 132;

// Stored values 0 and 2 are kept and anything else becomes 1, so a stored 5 or -1 opens the panel
// at the medium preset.
int presetFromSetting(int stored)
{
    return stored == 0 || stored == 2 ? stored : 1;
}

// Deleting a taken QWidgetItem removes it from the layout but leaves its widget alive, so
// rebuildTiles deletes the widgets separately through m_cells.
void clearGrid(QGridLayout* grid)
{
    while (QLayoutItem* item = grid->takeAt(0))
        delete item;
}

// A mode page in a scroll area that asks for the page's whole size, so it scrolls only when the panel is
// held lower than its content.
class GuidePageScroll : public UxScrollArea
{
public:
    using UxScrollArea::UxScrollArea;
    // Asking for the page's full hint lets the panel's layout give the page all the room it needs,
    // so the scroll bar only appears when updatePanelGeometry caps the height.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : UxScrollArea::sizeHint(); }
    // The width comes from the page so the content is never cut sideways; the small fixed height
    // lets the area shrink down to the capped panel height.
    QSize minimumSizeHint() const override { return QSize(widget() ? widget()->minimumSizeHint().width() : 0, 48); }
};

} // namespace

// The stored preset is read before setupUi so the first tiles are built at the stored scale. A
// change made elsewhere calls setSizePreset with persist false, so it is followed without being
// written back. Without a settings instance the preset stays 1.
NavigationGuideOverlay::NavigationGuideOverlay()
{
    setObjectName(QStringLiteral("NavigationGuideOverlay"));
    if (AppearanceSettingsManager* appearance = AppearanceSettingsManager::instance()) {
        m_sizePreset = presetFromSetting(int(appearance->getNavigationGuideSizePreset()));
        connect(appearance, &AppearanceSettingsManager::navigationGuideSizePresetChanged, this,
                [this](NavigationGuideSizePreset preset) { setSizePreset(presetFromSetting(int(preset)), false); });
    }
    // setupUi, rebuildTiles and updatePanelGeometry all read m_scalePercent, so it must be set
    // before they run.
    m_scalePercent = navigationGuideScaleForPreset(m_sizePreset);
    setupUi();
    retranslateUi();
    // The focus order list given to the controller holds only the panel itself.
    new TarsilonFocusOrderController(this, [this] { return QList<QWidget*>{this}; });
}

NavigationGuideOverlay::~NavigationGuideOverlay() = default;

int NavigationGuideOverlay::fillerHeight() const
{
    // At 80 % the row height is 132 × 0.8 = 105.6, which is handed to navigationGuideLength; both
    // filler cells and grid rows use this value.
    return navigationGuideLength(m_scalePercent * BaseRowHeight / 100.0);
}

void NavigationGuideOverlay::setupUi()
{
    // This width is provisional; updatePanelGeometry replaces it with the scaled width.
    setFixedWidth(BaseWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);

    // Each interpolated value goes through setScalePercent. On finish the exact preset scale is
    // applied so the panel ends on the preset's value and not on the last interpolated step.
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(300);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setScalePercent(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this,
            [this] { setScalePercent(navigationGuideScaleForPreset(m_sizePreset)); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* header = new QWidget(this);
    header->setFixedHeight(32);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(16);
    m_title = new UxLabel(header);
    m_title->setTextStyle(3);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    m_pinButton = new UxPushButton(UxIcon::getFluentIcon(PinGlyph, 16, 16, 16), QString(), header);
    m_pinButton->setObjectName(QStringLiteral("NavigationGuidePinButton"));
    m_pinButton->setButtonStyle(UxPushButton::IconOnlyStyle);
    m_pinButton->setDensity(UxButtonDensityCompact);
    m_pinButton->setCheckable(true);
    m_pinButton->setSubtle(true);
    m_pinButton->setNeutralTheme(true);
    // The button's own hint becomes its fixed size, so the header row cannot stretch it.
    m_pinButton->setFixedSize(m_pinButton->sizeHint());
    connect(m_pinButton, &QAbstractButton::toggled, this, &NavigationGuideOverlay::pinToggled);
    headerRow->addWidget(m_pinButton);
    layout->addWidget(header);

    auto* sizeRow = new QHBoxLayout;
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(8);
    m_sizeLabel = new UxLabel(this);
    m_sizeLabel->setTextStyle(1);
    // The colour is read once here, not again on a theme change.
    m_sizeLabel->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor));
    sizeRow->addWidget(m_sizeLabel);
    m_sizeControl = new UxSegmentedControl(this);
    m_sizeControl->setObjectName(QStringLiteral("NavigationGuideSizeControl"));
    m_sizeControl->setSubtle(false);
    m_sizeControl->setDisplayPolicy(1);
    m_sizeControl->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_sizeControl, &UxSegmentedControl::currentChanged, this, [this](int index) { setSizePreset(index, true); });
    sizeRow->addWidget(m_sizeControl);
    sizeRow->addStretch(1);
    layout->addLayout(sizeRow);

    m_selector = new UxSelectorWidget(this);
    m_selector->setSubtle(true);
    // Page index 0 is orbit and 1 is fly, matching the mode numbers used by grid(), cells() and
    // the selector.
    QWidget* pages[2];
    QGridLayout* grids[2];
    for (int i = 0; i < 2; ++i) {
        pages[i] = new QWidget;
        grids[i] = new QGridLayout(pages[i]);
        grids[i]->setContentsMargins(0, 4, 0, 0);
        grids[i]->setHorizontalSpacing(8);
        grids[i]->setVerticalSpacing(4);
    }
    m_orbitGrid = grids[0];
    m_flyGrid = grids[1];
    for (QWidget* page : pages) {
        auto* scroll = new GuidePageScroll;
        scroll->setWidget(page);
        page->setAutoFillBackground(false);   // setWidget turned it on; the panel shows through
        m_selector->addSelector(QString(), scroll);
    }
    // Any index other than 1 counts as orbit. The signal fires only on a real change, and
    // programmatic changes are blocked in setSelectedNavMode, so only a user click reaches it.
    connect(m_selector, &UxSelectorWidget::clicked, this, [this](int index) {
        const int mode = index == 1 ? 1 : 0;
        if (mode == m_selectedNavMode)
            return;
        m_selectedNavMode = mode;
        emit selectedNavModeChanged(mode);
    });
    layout->addWidget(m_selector);

    // Tiles must be in the grids before updatePanelGeometry measures the panel's hint.
    refreshSizeControl();
    rebuildTiles();
    updatePanelGeometry();
    updateGeometry();
    setSelectedNavMode(m_selectedNavMode);
}

// Tiles are rebuilt because their texts are taken when each tile is built. The size control is
// rebuilt for its translated tooltips, and setPinned reapplies the pin tooltip. Geometry is
// recomputed again after the rebuild because new texts can change tile sizes.
void NavigationGuideOverlay::retranslateUi()
{
    m_title->setText(tr("Navigation Guide"));
    m_sizeLabel->setText(tr("Panel size"));
    {
        // Blocked so that renaming the tabs cannot be taken as a user click.
        const QSignalBlocker block(m_selector);
        m_selector->setSelectorText(0, tr("Orbit Mode"));
        m_selector->setSelectorText(1, tr("Fly Mode"));
    }
    updatePanelGeometry();
    refreshSizeControl();
    setPinned(m_pinButton->isChecked());
    rebuildTiles();
    updatePanelGeometry();
    updateGeometry();
    setSelectedNavMode(m_selectedNavMode);
}

void NavigationGuideOverlay::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void NavigationGuideOverlay::refreshSizeControl()
{
    // Segment values 0 to 2 are the preset numbers used by setSizePreset and the settings.
    const QList<UxSegmentedButtonItem> items{
        {QStringLiteral("S"), 0, QIcon(), tr("Small (70%)")},
        {QStringLiteral("M"), 1, QIcon(), tr("Medium (80%)")},
        {QStringLiteral("L"), 2, QIcon(), tr("Large (90%)")},
    };
    // Without the blocker, rebuilding the buttons would emit currentChanged and re-enter
    // setSizePreset with persist true.
    const QSignalBlocker block(m_sizeControl);
    m_sizeControl->setButtons(items, m_sizePreset);
    m_sizeControl->setCurrentIndex(m_sizePreset);
    // The control keeps exactly its hint size, which changes with the translated texts.
    m_sizeControl->setFixedSize(m_sizeControl->sizeHint());
}

void NavigationGuideOverlay::rebuildTiles()
{
    // The old cells are deleted through their QPointers, so cells already destroyed are skipped.
    clearGrid(m_orbitGrid);
    clearGrid(m_flyGrid);
    for (const QPointer<QWidget>& cell : qAsConst(m_cells))
        delete cell.data();
    m_cells.clear();
    const int filler = fillerHeight();
    for (int mode = 0; mode < 2; ++mode) {
        QGridLayout* grid = mode == 0 ? m_orbitGrid : m_flyGrid;
        const QList<NavigationGuideShortcut>& rows = mode == 0 ? orbitNavigationShortcuts() : flyNavigationShortcuts();
        for (int i = 0; i < rows.size(); ++i) {
            auto* tile = new NavigationShortcutTile(rows.at(i), m_scalePercent, grid->parentWidget());
            // Shortcuts fill the grid row by row, two per row: index i goes to row i / 2 and
            // column i % 2, so shortcut 3 sits at row 1, column 1.
            grid->addWidget(tile, i / 2, i % 2);
            m_cells << tile;
        }
        // Empty slots up to 2 × GridRows = 10 get transparent fixed-height spacers, so both tabs
        // have the same height. With 7 shortcuts, spacers fill indexes 7, 8 and 9.
        for (int i = rows.size(); i < 2 * GridRows; ++i) {
            auto* spacer = new QWidget(grid->parentWidget());
            spacer->setFixedHeight(filler);
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            spacer->setAttribute(Qt::WA_StyledBackground, false);
            spacer->setAutoFillBackground(false);
            grid->addWidget(spacer, i / 2, i % 2);
            m_cells << spacer;
        }
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        // The minimum row height keeps rows that hold only spacers as tall as tile rows.
        for (int row = 0; row < GridRows; ++row)
            grid->setRowMinimumHeight(row, filler);
    }
}

QList<QWidget*> NavigationGuideOverlay::cells(int mode) const
{
    QGridLayout* g = grid(mode);
    QList<QWidget*> list;
    // Only widget items are listed, in the order they were added: tiles first, then spacers.
    for (int i = 0; i < g->count(); ++i)
        if (QWidget* w = g->itemAt(i)->widget())
            list << w;
    return list;
}

void NavigationGuideOverlay::setSelectedNavMode(int mode)
{
    // Any value other than 1 selects orbit. The selector is blocked so this never emits
    // selectedNavModeChanged, and the geometry is redone because the two pages may differ in
    // height.
    m_selectedNavMode = mode == 1 ? 1 : 0;
    {
        const QSignalBlocker block(m_selector);
        m_selector->setCurrentIndex(m_selectedNavMode);
    }
    updatePanelGeometry();
    updateGeometry();
}

void NavigationGuideOverlay::setPinned(bool pinned)
{
    // Blocked so a programmatic change does not emit pinToggled; the icon and tooltip follow the
    // new state either way.
    const QSignalBlocker block(m_pinButton);
    m_pinButton->setChecked(pinned);
    m_pinButton->setIcon(UxIcon::getFluentIcon(pinned ? PinnedGlyph : PinGlyph, 16, 16, 16));
    m_pinButton->setToolTip(pinned ? tr("Unpin shortcut panel") : tr("Pin shortcut panel"));
}

bool NavigationGuideOverlay::isPinned() const
{
    return m_pinButton->isChecked();
}

void NavigationGuideOverlay::setSizePreset(int preset, bool persist)
{
    // For an unchanged preset, the control is only re-synced to the stored preset.
    const int p = qBound(0, preset, 2);
    if (p == m_sizePreset) {
        refreshSizeControl();
        return;
    }
    m_sizePreset = p;
    refreshSizeControl();
    const double target = navigationGuideScaleForPreset(p);
    // The animation starts from the current scale, possibly a value in the middle of a running
    // animation, so a quick second change continues from where the panel is.
    if (isVisible() && m_animation) {
        m_animation->stop();
        m_animation->setStartValue(m_scalePercent);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        setScalePercent(target);
    }
    setSelectedNavMode(m_selectedNavMode);
    if (persist)
        AppearanceSettingsManager::instance()->setNavigationGuideSizePreset(NavigationGuideSizePreset(p));
}

void NavigationGuideOverlay::finishScaleAnimation()
{
    if (m_animation)
        m_animation->stop();
    setScalePercent(navigationGuideScaleForPreset(m_sizePreset));
}

void NavigationGuideOverlay::setScalePercent(double percent)
{
    // The scale is clamped, so 95 becomes 90. The resizing below runs even for an unchanged value,
    // and tiles ignore a scale equal to their own.
    const double x = qBound(70.0, percent, 90.0);
    if (!qFuzzyCompare(x, m_scalePercent))
        m_scalePercent = x;
    const int filler = fillerHeight();
    for (const QPointer<QWidget>& cell : qAsConst(m_cells)) {
        if (!cell)
            continue;
        if (auto* tile = qobject_cast<NavigationShortcutTile*>(cell.data()))
            tile->setScale(m_scalePercent);
        else
            cell->setFixedHeight(filler);
    }
    for (QGridLayout* grid : {m_orbitGrid, m_flyGrid}) {
        for (int row = 0; row < GridRows; ++row)
            grid->setRowMinimumHeight(row, filler);
        // The grids are invalidated and activated now, so the sizeHint read in updatePanelGeometry
        // already reflects the new cell sizes.
        grid->invalidate();
        grid->activate();
    }
    updatePanelGeometry();
    updateGeometry();
    // The parent's layout is told and activated so the panel is re-placed at its new size right
    // away.
    if (QWidget* parent = parentWidget()) {
        parent->updateGeometry();
        if (parent->layout())
            parent->layout()->activate();
    }
}

void NavigationGuideOverlay::setMaximumPanelHeight(int height)
{
    // Negative values become 0, which means no limit; an unchanged value does nothing.
    const int value = qMax(0, height);
    if (value == m_maxPanelHeight)
        return;
    m_maxPanelHeight = value;
    updatePanelGeometry();
}

void NavigationGuideOverlay::updatePanelGeometry()
{
    // At 80 % the width is 800 × 0.8 = 640, passed through navigationGuideLength.
    const int width = navigationGuideLength(m_scalePercent * BaseWidth / 100.0);
    setFixedWidth(width);
    // The previous fixed size is lifted first so it does not cap the hint measured below.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    ensurePolished();
    for (QLayout* l : {layout(), static_cast<QLayout*>(m_orbitGrid), static_cast<QLayout*>(m_flyGrid),
                       m_selector->layout()}) {
        if (!l)
            continue;
        l->invalidate();
        l->activate();
    }
    // For an invalid or empty hint the panel keeps its earlier size and nothing is emitted.
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    if (!hint.isValid() || hint.width() <= 0 || hint.height() <= 0)
        return;
    int height = hint.height();
    // The height is capped but never below the minimum hint. With a hint of 700, a limit of 500
    // and a minimum of 300, the height is 500; with a minimum of 600, it is 600.
    if (m_maxPanelHeight > 0 && height > m_maxPanelHeight)
        height = qMax(m_maxPanelHeight, minimumSizeHint().height());
    setFixedSize(width, height);
    const QSize size(width, height);
    // preferredSizeChanged is emitted only when the size differs from the last one reported.
    if (size.isValid() && size != m_lastPreferredSize) {
        m_lastPreferredSize = size;
        emit preferredSizeChanged(size);
    }
}

#include "moc_NavigationGuideOverlay.cpp"
