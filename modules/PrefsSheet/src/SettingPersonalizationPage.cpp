/*
 * Builds the Personalization page's two cards and keeps them in step with m_draft, a full
 * SettingPersonalizationState. The theme card holds the colour selector and the resource-centre
 * background radios; the skybox card lists the built-in solid colour and sky cards and the user's
 * skyboxes, with a placeholder when there are none. applyState takes a draft from outside and
 * refreshes only the controls whose part changed. Input on colours, background mode or built-in
 * cards edits m_draft and emits changed. Import, selection, removal and rename of user skyboxes
 * are only emitted as requests, and their results come back through applyState.
 */
#include "SettingPersonalizationPage.h"

#include "CanvasBackgroundListView.h"

#include <AppearanceSettingsManager.h>
#include <PixKit.h>
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxColorChoiceSelector.h>
#include <UxWidgets/UxColorDialog.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxFormLayoutBuilder.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxRadioButton.h>
#include <UxWidgets/UxTheme.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

// Qt resource path of the built-in sky image; builtInSkyPreview reads it for the Sky card.
const QString SettingPersonalizationPage::BuiltInSkyResource =
    QStringLiteral(":/TarsilonHost/Resources/Image/default_sky_panorama.jpg");

namespace {
// Code points of the icons requested from UxIcon::getFluentIcon for cards, actions, buttons and
// the placeholder.
constexpr int kThemeGlyph = 0xE790;
constexpr int kSkyboxGlyph = 0xE91B;
constexpr int kAddGlyph = 0xE710;
constexpr int kEmptyGlyph = 0xE8B7;
constexpr int kRemoveGlyph = 0xE74D;
constexpr int kRenameGlyph = 0xE8AC;
// Solid-colour swatches are 512 by 256 pixels; thumbnails are scaled to fit within 640 by 320,
// keeping their aspect ratio.
const QSize kSwatchSize(512, 256);
const QSize kThumbnailBound(640, 320);
// Value role of the built-in Sky card; user cards carry their file name in that role instead.
const QString kBuiltInValue = QStringLiteral("builtIn");

struct Preset
{
    const char* color;  // null: the library's default theme colour
    const char* toolTip;
};
// Tooltips are only marked for translation here; synchronizeColorSelector translates them under
// the page's context, so a language change picks up the new text.
const Preset kPresets[] = {
    {"#FF4343", QT_TRANSLATE_NOOP("SettingPersonalizationPage", "Red")},
    {nullptr, QT_TRANSLATE_NOOP("SettingPersonalizationPage", "Orange")},
    {"#FFB900", QT_TRANSLATE_NOOP("SettingPersonalizationPage", "Yellow")},
    {"#107C10", QT_TRANSLATE_NOOP("SettingPersonalizationPage", "Green")},
    {"#00B294", QT_TRANSLATE_NOOP("SettingPersonalizationPage", "Cyan")},
    {"#0078D4", QT_TRANSLATE_NOOP("SettingPersonalizationPage", "Blue")},
    {"#744DA9", QT_TRANSLATE_NOOP("SettingPersonalizationPage", "Purple")},
};

QPixmap swatch(const QString& colorName)
{
    QPixmap pm(kSwatchSize);
    pm.fill(QColor(colorName));
    return pm;
}

QPixmap builtInSkyPreview()
{
    // The image is decoded already scaled: a 4096 by 2048 source is read at 640 by 320. When the
    // reader cannot tell the size up front, the image is read at full size, and a failed read
    // yields a null pixmap.
    QImageReader reader(SettingPersonalizationPage::BuiltInSkyResource);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(size.scaled(kThumbnailBound, Qt::KeepAspectRatio));
    return QPixmap::fromImage(reader.read());
}

QString thumbnailKey(const CanvasBackgroundUserSkyboxItem& item)
{
    // Both paths go into the key, separated by a newline, so a change to either one misses the
    // cache, and rebuildLists prunes the stale entry.
    return item.previewPath + QLatin1Char('\n') + item.imagePath;
}

QString validationText(int status)
{
    // Maps a nonzero status from PixKit::validatePanorama to a message; any status not listed gets
    // the generic could-not-be-read message.
    switch (status) {
    case 1: return QCoreApplication::translate("SettingPersonalizationPage", "The selected image no longer exists.");
    case 2: return QCoreApplication::translate("SettingPersonalizationPage", "The selected file is too large.");
    case 3: return QCoreApplication::translate("SettingPersonalizationPage", "The selected file is not a supported image.");
    case 4: return QCoreApplication::translate("SettingPersonalizationPage", "The selected image could not be read safely.");
    case 5:
        return QCoreApplication::translate(
                   "SettingPersonalizationPage", "The selected image dimensions are not supported. Please choose a 2:1 image up to %1 megapixels.")
            .arg(67);
    case 6: return QCoreApplication::translate("SettingPersonalizationPage", "Please select a standard 2:1 panoramic image.");
    default: return QCoreApplication::translate("SettingPersonalizationPage", "The selected image could not be read.");
    }
}

void warn(const QString& title, const QString& text)
{
    // Same format as the controller's warnings: the warning type, shown for 3000 ms.
    UxNotificationManager::getInstance()->notification(title, text, UxNotificationWarning, 0, false, 3000);
}
} // namespace

SettingPersonalizationPage::SettingPersonalizationPage(QWidget* parent)
    : QWidget(parent)
{
    // Defaults shown until the controller's first applyState: the default theme colour and Mica
    // normalised for this system. The first fill runs under m_updating, so control setters cannot
    // lead to changed being emitted.
    m_draft.themeColor = UxTheme::getDefaultThemeColor();
    m_draft.resourceCenterBackgroundMode = SettingPersonalizationState::effectiveMode(Mica);
    buildUi();
    m_updating = true;
    retranslateUi();
    synchronizeColorSelector();
    synchronizeBackgroundOptions();
    rebuildLists(false);
    m_updating = false;
}

SettingPersonalizationPage::~SettingPersonalizationPage() = default;

void SettingPersonalizationPage::buildUi()
{
    // Ignored width lets the page follow its container; the cards copy this policy below.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(16);

    QList<UxLabel*> dimLabels;
    // Collects every dim label so recolour can restyle them all when the theme changes.
    auto dimLabel = [&dimLabels](QWidget* parent) {
        auto* label = new UxLabel(parent);
        label->setTextStyle(3);
        dimLabels.append(label);
        return label;
    };

    m_themeCard = new UxCard(UxIcon::getFluentIcon(kThemeGlyph, 16), QString(), this);
    m_themeCard->setSubtleTitleStyle(true);
    m_themeCard->setAllTitleDimmed(true);
    m_themeCard->setSizePolicy(sizePolicy());
    auto* themeContent = new QWidget;
    QVBoxLayout* themeLayout = UxFormLayoutBuilder::createCardContentLayout(themeContent);
    m_themeColorLabel = dimLabel(themeContent);
    m_colorSelector = new UxColorChoiceSelector(themeContent);
    m_backgroundLabel = dimLabel(themeContent);
    m_backgroundGroup = new QButtonGroup(this);
    m_backgroundGroup->setExclusive(true);
    m_systemMaterial = new UxRadioButton(themeContent);
    m_solid = new UxRadioButton(themeContent);
    // The button ids matter: onBackgroundOptionClicked reads 1 as Solid and any other id as system
    // material.
    m_backgroundGroup->addButton(m_systemMaterial, 0);
    m_backgroundGroup->addButton(m_solid, 1);
    auto* options = new QHBoxLayout;
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(8);
    options->addWidget(m_systemMaterial, 0, Qt::AlignVCenter);
    options->addWidget(m_solid, 0, Qt::AlignVCenter);
    options->addStretch(1);
    themeLayout->addWidget(m_themeColorLabel);
    themeLayout->addWidget(m_colorSelector, 0, Qt::AlignLeft);
    themeLayout->addWidget(m_backgroundLabel);
    themeLayout->addLayout(options);
    m_themeCard->setContentWidget(themeContent);
    root->addWidget(m_themeCard);

    m_skyboxCard = new UxCard(UxIcon::getFluentIcon(kSkyboxGlyph, 16), QString(), this);
    m_skyboxCard->setSubtleTitleStyle(true);
    m_skyboxCard->setAllTitleDimmed(true);
    m_skyboxCard->setSizePolicy(sizePolicy());
    m_skyboxContent = new QWidget;
    QVBoxLayout* skyLayout = UxFormLayoutBuilder::createCardContentLayout(m_skyboxContent);
    m_builtInLabel = dimLabel(m_skyboxContent);
    m_builtInView = new CanvasBackgroundListView(m_skyboxContent);
    m_builtInView->setObjectName(QStringLiteral("builtInBackgroundListView"));
    configureCardListView(m_builtInView);
    // Built-in and custom lists each get their own model, owned by the page, and their own
    // delegate emitting card clicks, double clicks and actions.
    m_builtInModel = new QStandardItemModel(this);
    m_builtInView->setModel(m_builtInModel);
    m_builtInDelegate = new CanvasBackgroundCardDelegate(m_builtInView);
    m_builtInView->setItemDelegate(m_builtInDelegate);

    auto* customRow = new QHBoxLayout;
    customRow->setContentsMargins(0, 0, 0, 0);
    customRow->setSpacing(16);
    m_customLabel = dimLabel(m_skyboxContent);
    m_addButton = new UxPushButton(m_skyboxContent);
    m_addButton->setIcon(UxIcon::getFluentIcon(kAddGlyph, 16));
    m_addButton->setButtonStyle(UxPushButton::TextAndIconStyle);
    customRow->addWidget(m_customLabel);
    customRow->addStretch(1);
    customRow->addWidget(m_addButton);

    // The placeholder is shown instead of the custom list while that list has no rows;
    // updatePlaceholderVisibility switches between the two.
    m_placeholder = new QWidget(m_skyboxContent);
    m_placeholder->setMinimumHeight(144);
    m_placeholder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* placeholderLayout = new QVBoxLayout(m_placeholder);
    placeholderLayout->setContentsMargins(0, 16, 0, 16);
    placeholderLayout->setSpacing(8);
    auto* emptyIcon = new UxIconLabel(UxIcon::getFluentIcon(kEmptyGlyph, 48, 48, 48), m_placeholder);
    emptyIcon->setFixedSize(48, 48);
    emptyIcon->setIconSize(QSize(48, 48));
    emptyIcon->setAlignment(Qt::AlignCenter);
    m_placeholderLabel = new UxLabel(m_placeholder);
    m_placeholderLabel->setTextStyle(2);
    m_placeholderLabel->setAlignment(Qt::AlignCenter);
    m_placeholderLabel->setWordWrap(false);
    placeholderLayout->addStretch(1);
    placeholderLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    placeholderLayout->addWidget(m_placeholderLabel);
    placeholderLayout->addStretch(1);

    m_customView = new CanvasBackgroundListView(m_skyboxContent);
    m_customView->setObjectName(QStringLiteral("customBackgroundListView"));
    configureCardListView(m_customView);
    // The view's own triggers never start editing; startRename and the post-import timer in
    // rebuildLists open the editor explicitly.
    m_customView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_customModel = new QStandardItemModel(this);
    m_customView->setModel(m_customModel);
    m_customDelegate = new CanvasBackgroundCardDelegate(m_customView);
    m_customView->setItemDelegate(m_customDelegate);

    skyLayout->addWidget(m_builtInLabel);
    skyLayout->addWidget(m_builtInView, 0, Qt::AlignLeft);
    skyLayout->addLayout(customRow);
    skyLayout->addWidget(m_placeholder);
    skyLayout->addWidget(m_customView, 0, Qt::AlignLeft);
    m_skyboxCard->setContentWidget(m_skyboxContent);
    // The page filters resize events of the skybox content, because that widget's width, not the
    // page's, sets the card grid.
    m_skyboxContent->installEventFilter(this);
    root->addWidget(m_skyboxCard);
    root->addStretch(1);
    root->addSpacing(48);

    // Label colours follow the theme mode.
    auto recolour = [this, dimLabels] {
        const UxTheme* theme = UxTheme::getInstance();
        for (UxLabel* label : dimLabels)
            label->setTextColor(theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor));
        m_placeholderLabel->setTextColor(theme->getCurrentModeSystemColor(UxTheme::TextNormalSecondaryColor));
    };
    // Applied once now and then again on every theme change.
    recolour();
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, recolour);

    using D = CanvasBackgroundCardDelegate;
    connect(m_builtInDelegate, &D::cardReleased, this, &SettingPersonalizationPage::onCardReleased);
    connect(m_builtInDelegate, &D::actionTriggered, this, &SettingPersonalizationPage::onActionTriggered);
    connect(m_customDelegate, &D::cardReleased, this, &SettingPersonalizationPage::onCardReleased);
    connect(m_customDelegate, &D::cardDoubleClicked, this, &SettingPersonalizationPage::startRename);
    connect(m_customDelegate, &D::actionTriggered, this, &SettingPersonalizationPage::onActionTriggered);
    connect(m_customModel, &QStandardItemModel::dataChanged, this, &SettingPersonalizationPage::onCustomDataChanged);
    // Each list's selectionChanged clears the other list, so only one card is highlighted across
    // both lists.
    connect(m_builtInView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { onListSelectionChanged(m_customView, selected); });
    connect(m_customView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { onListSelectionChanged(m_builtInView, selected); });
    connect(m_colorSelector, &UxColorChoiceSelector::currentColorChanged, this,
            &SettingPersonalizationPage::onCurrentColorChanged);
    connect(m_colorSelector, &UxColorChoiceSelector::customColorsChanged, this,
            &SettingPersonalizationPage::onCustomColorsChanged);
    connect(m_backgroundGroup, &QButtonGroup::idClicked, this, &SettingPersonalizationPage::onBackgroundOptionClicked);
    connect(m_addButton, &QPushButton::clicked, this, &SettingPersonalizationPage::onAddClicked);
}

// These are the senders whose signals the controller blocks in setSettingSignalsBlocked.
QList<QObject*> SettingPersonalizationPage::inputSignalSources() const
{
    return {m_builtInView, m_builtInDelegate, m_customView, m_customDelegate, m_addButton, m_colorSelector,
            m_backgroundGroup};
}

void SettingPersonalizationPage::setDialogParent(QWidget* parent)
{
    // The colour selector gets the same parent for its own dialog.
    m_dialogParent = parent;
    m_colorSelector->setDialogParent(parent);
}

QWidget* SettingPersonalizationPage::dialogParent() const
{
    // Dialogs use the explicit parent while it exists, then the main window obtained through
    // ZornaEventManager, then this page's top-level window.
    if (m_dialogParent)
        return m_dialogParent.data();
    if (auto* main = ZornaEventManager::sendSyncEventValue<QWidget*>(ZornaEventType::GetMainWindowWidget))
        return main;
    return window();
}

void SettingPersonalizationPage::retranslateUi()
{
    m_themeCard->setTitle(tr("Theme"));
    m_skyboxCard->setTitle(tr("Skybox"));
    m_themeColorLabel->setText(tr("Theme Color"));
    m_backgroundLabel->setText(tr("Resource Center Background"));
    m_builtInLabel->setText(tr("Built-in"));
    m_customLabel->setText(tr("Custom"));
    m_placeholderLabel->setText(tr("Added items will appear here."));
    m_systemMaterial->setText(tr("System Material"));
    // The tooltip depends on whether UxFluentDraw reports Windows 11, matching the enabled state
    // set in synchronizeBackgroundOptions.
    m_systemMaterial->setToolTip(UxFluentDraw::isWin11() ? tr("Use the Windows system material for Resource Center.")
                                                         : tr("System material is not available on this system."));
    m_solid->setText(tr("Solid Color"));
    m_solid->setToolTip(tr("Use the standard solid Resource Center background."));
    m_addButton->setText(tr("Add..."));
    m_addButton->setToolTip(tr("Add Custom"));
    // Resynchronising runs with m_updating set and then restores the previous value, so a call
    // from inside another update keeps that update's flag.
    const bool wasUpdating = m_updating;
    m_updating = true;
    synchronizeColorSelector();
    synchronizeBackgroundOptions();
    // Lists are rebuilt only once they have rows, since the constructor fills them itself after
    // this call; the retranslate pass renews card titles and action texts.
    if (m_builtInModel->rowCount() > 0 || m_customModel->rowCount() > 0)
        rebuildLists(true);
    m_updating = wasUpdating;
}

void SettingPersonalizationPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A LanguageChange event reruns retranslateUi.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void SettingPersonalizationPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show and resize both recheck the grid; updateCardGrids returns early when the width has not
    // changed.
    updateCardGrids(false);
}

void SettingPersonalizationPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateCardGrids(false);
}

bool SettingPersonalizationPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_skyboxContent && event->type() == QEvent::Resize)
        updateCardGrids(false);
    return QWidget::eventFilter(watched, event);
}

int SettingPersonalizationPage::availableWidth() const
{
    // The width is taken from the skybox content first, then from the card width less 32, then
    // from the parent's or the page's own width less 32, and is never negative. Before layout,
    // with a card width of 0 and a parent width of 800, this gives 768.
    if (m_skyboxContent && m_skyboxContent->width() >= 1)
        return m_skyboxContent->width();
    if (m_skyboxCard && m_skyboxCard->width() >= 1)
        return qMax(0, m_skyboxCard->width() - 32);
    const int parentWidth = parentWidget() ? parentWidget()->width() : 0;
    return qMax(0, (parentWidth > 0 ? parentWidth : width()) - 32);
}

void SettingPersonalizationPage::updateCardGrids(bool force)
{
    const int w = availableWidth();
    // Work is skipped when the width equals the last one, unless forced; rebuildLists forces it
    // because the row count may change while the width does not.
    if (!force && w == m_lastAvailableWidth)
        return;
    m_lastAvailableWidth = w;
    m_builtInView->updateCardGrid(w, m_builtInModel, m_builtInDelegate);
    m_customView->updateCardGrid(w, m_customModel, m_customDelegate);
    // The card recomputes its size hint because the grids' heights may have changed.
    m_skyboxCard->updateGeometry();
}

QString SettingPersonalizationPage::solidColorName() const
{
    // The name is normalised through QColor, so a stored "#FF8800" yields "#ff8800"; an unreadable
    // name falls back to the manager's default solid colour.
    const QColor c(m_draft.canvasBackground.solidColorName);
    return c.isValid() ? c.name() : QColor(AppearanceSettingsManager::DefaultSolidColorName).name();
}

// ---- Draft in, controls out ------------------------------------------------------------------------------

void SettingPersonalizationPage::applyState(const SettingPersonalizationState& state)
{
    // Differences are measured against the old m_draft before it is replaced; the mode is
    // normalised first, so an unavailable Mica compares as its effective mode. Only the affected
    // controls are then refreshed: colours, the background radios, and either titles plus
    // selection or a full list rebuild. No changed signal is emitted, because the state came from
    // outside.
    SettingPersonalizationState next = state;
    next.resourceCenterBackgroundMode = SettingPersonalizationState::effectiveMode(next.resourceCenterBackgroundMode);
    const bool colorsDiffer = !SettingPersonalizationState::sameThemeColor(next.themeColor, m_draft.themeColor)
                              || next.colorDialogCustomColors != m_draft.colorDialogCustomColors;
    const bool modeDiffers = next.resourceCenterBackgroundMode != m_draft.resourceCenterBackgroundMode;
    const bool listSame = next.userSkyboxItems == m_draft.userSkyboxItems;
    const bool removalsSame = next.pendingRemovals == m_draft.pendingRemovals;
    const bool backgroundDiffers = next.canvasBackground != m_draft.canvasBackground;
    m_draft = next;
    const bool wasUpdating = m_updating;
    m_updating = true;
    if (colorsDiffer)
        synchronizeColorSelector();
    if (modeDiffers)
        synchronizeBackgroundOptions();
    if (listSame && removalsSame) {
        refreshCustomTitles();
        if (backgroundDiffers)
            synchronizeSelection();
    } else {
        rebuildLists(false);
    }
    m_updating = wasUpdating;
}

void SettingPersonalizationPage::setCardActions(QStandardItem* item, const QStringList& actionIds)
{
    // Each action id becomes an entry with an icon and text, and the id also travels as data for
    // onActionTriggered to dispatch on; an unknown id gets no icon or text.
    QList<UxPreviewCardAction> actions;
    for (const QString& id : actionIds) {
        UxPreviewCardAction a;
        a.id = id;
        a.data = id;
        if (id == QLatin1String("edit-color")) {
            a.icon = UxIcon::getFluentIcon(kThemeGlyph, 16);
            a.text = tr("Edit Color");
        } else if (id == QLatin1String("remove")) {
            a.icon = UxIcon::getFluentIcon(kRemoveGlyph, 16);
            a.text = tr("Delete Skybox");
            a.style = 1;
        } else if (id == QLatin1String("rename")) {
            a.icon = UxIcon::getFluentIcon(kRenameGlyph, 16);
            a.text = tr("Rename Skybox");
        }
        actions.append(a);
    }
    item->setData(QVariant::fromValue(actions), CanvasBackgroundActionsRole);
}

QStandardItem* SettingPersonalizationPage::appendCard(QStandardItemModel* model, int kind, const QString& title,
                                                      const QString& value, const QPixmap& preview,
                                                      const QStringList& actionIds)
{
    auto* item = new QStandardItem(title);
    // Only user skybox cards are editable; startRename and the post-import edit both check this
    // flag.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (kind == KindUserSkybox)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setData(kind, CanvasBackgroundKindRole);
    item->setData(value, CanvasBackgroundValueRole);
    // The title goes into both the display-name role and DisplayRole; refreshCustomTitles later
    // keeps the two in step.
    item->setData(title, CanvasBackgroundDisplayNameRole);
    item->setData(title, Qt::DisplayRole);
    item->setData(preview, CanvasBackgroundPreviewRole);
    setCardActions(item, actionIds);
    model->appendRow(item);
    return item;
}

QPixmap SettingPersonalizationPage::thumbnailFor(const CanvasBackgroundUserSkyboxItem& item)
{
    // A failed load is cached as a null pixmap too, so it is not retried until a path change
    // alters the key.
    const QString key = thumbnailKey(item);
    auto it = m_thumbnailCache.constFind(key);
    if (it != m_thumbnailCache.constEnd())
        return *it;
    QImage image;
    // The preview file is tried first, and the full image only when there is no preview or it
    // fails to load.
    if (!item.previewPath.isEmpty())
        image = PixKit::loadThumbnail(item.previewPath, kThumbnailBound);
    if (image.isNull() && !item.imagePath.isEmpty())
        image = PixKit::loadThumbnail(item.imagePath, kThumbnailBound);
    const QPixmap pm = QPixmap::fromImage(image);
    m_thumbnailCache.insert(key, pm);
    return pm;
}

void SettingPersonalizationPage::rebuildLists(bool retranslate)
{
    const bool wasUpdating = m_updating;
    m_updating = true;
    // Built-in cards are created once. Later calls only retitle them when retranslating, and
    // synchronizeSelection keeps the solid colour card's swatch current.
    if (m_builtInModel->rowCount() == 0) {
        appendCard(m_builtInModel, KindSolidColor, tr("Solid Color"), solidColorName(), swatch(solidColorName()),
                   {QStringLiteral("edit-color")});
        appendCard(m_builtInModel, KindBuiltInSky, tr("Sky"), kBuiltInValue, builtInSkyPreview(), {});
    } else if (retranslate) {
        const QString titles[] = {tr("Solid Color"), tr("Sky")};
        for (int row = 0; row < 2 && row < m_builtInModel->rowCount(); ++row) {
            QStandardItem* item = m_builtInModel->item(row);
            item->setText(titles[row]);
            item->setData(titles[row], CanvasBackgroundDisplayNameRole);
            if (row == 0)
                setCardActions(item, {QStringLiteral("edit-color")});
        }
    }

    // Thumbnail keys of both listed items and pending removals are kept, so an item brought back
    // by Undo finds its thumbnail; every other cache entry is dropped.
    QSet<QString> fileNames;
    QSet<QString> keys;
    for (const CanvasBackgroundUserSkyboxItem& item : qAsConst(m_draft.userSkyboxItems)) {
        fileNames.insert(item.fileName);
        keys.insert(thumbnailKey(item));
    }
    for (const CanvasBackgroundUserSkyboxItem& item : qAsConst(m_draft.pendingRemovals))
        keys.insert(thumbnailKey(item));
    for (auto it = m_thumbnailCache.begin(); it != m_thumbnailCache.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_thumbnailCache.erase(it);

    // Rows whose file name is gone from the draft are removed, walking backwards so removeRow
    // leaves the rows still to be visited in place.
    for (int row = m_customModel->rowCount() - 1; row >= 0; --row)
        if (!fileNames.contains(m_customModel->item(row)->data(CanvasBackgroundValueRole).toString()))
            m_customModel->removeRow(row);

    // Rows are then put in draft order by searching from row i onwards. For draft [A, B, C] over
    // rows [C, A]: A moves from row 1 to row 0, giving [A, C]; B is missing, so it is appended and
    // moved to row 1, giving [A, B, C]; C is already at row 2.
    for (int i = 0; i < m_draft.userSkyboxItems.size(); ++i) {
        const CanvasBackgroundUserSkyboxItem& skybox = m_draft.userSkyboxItems.at(i);
        int found = -1;
        for (int row = i; row < m_customModel->rowCount(); ++row) {
            if (m_customModel->item(row)->data(CanvasBackgroundValueRole).toString() == skybox.fileName) {
                found = row;
                break;
            }
        }
        QStandardItem* card = nullptr;
        if (found < 0) {
            card = appendCard(m_customModel, KindUserSkybox, skybox.displayName, skybox.fileName, thumbnailFor(skybox),
                              {QStringLiteral("remove"), QStringLiteral("rename")});
            found = m_customModel->rowCount() - 1;
        }
        if (found != i)
            m_customModel->insertRow(i, m_customModel->takeRow(found));
        card = m_customModel->item(i);
        // The item stored on the card shows what the card was built from. A card made just now has
        // none stored and already has its thumbnail, so the thumbnail is reloaded only for an
        // existing card whose paths changed.
        const auto stored = card->data(CanvasBackgroundUserSkyboxItemRole).value<CanvasBackgroundUserSkyboxItem>();
        if (!stored.fileName.isEmpty()
            && (stored.imagePath != skybox.imagePath || stored.previewPath != skybox.previewPath))
            card->setData(thumbnailFor(skybox), CanvasBackgroundPreviewRole);
        if (stored != skybox)
            card->setData(QVariant::fromValue(skybox), CanvasBackgroundUserSkyboxItemRole);
        if (retranslate)
            setCardActions(card, {QStringLiteral("remove"), QStringLiteral("rename")});
    }

    refreshCustomTitles();
    synchronizeSelection();
    updateCardGrids(true);

    // While an import request is being handled, the controller's publish reaches this rebuild with
    // the new item as the last row. Its editor opens on the next event loop turn, after rechecking
    // that the row still exists, is editable and no update is running.
    if (m_importing && m_customModel->rowCount() > 0) {
        const QPersistentModelIndex last(m_customModel->index(m_customModel->rowCount() - 1, 0));
        QTimer::singleShot(0, this, [this, last] {
            if (m_updating || !last.isValid() || last.model() != m_customModel
                || !(last.flags() & Qt::ItemIsEditable))
                return;
            m_customView->setCurrentIndex(last);
            m_customView->edit(last);
        });
    }
    m_updating = wasUpdating;
}

void SettingPersonalizationPage::refreshCustomTitles()
{
    // Signals are blocked so retitling does not reach onCustomDataChanged as a rename, and the
    // viewport is repainted by hand instead. Rows and draft items are paired by position, relying
    // on rebuildLists keeping the same order.
    const bool blocked = m_customModel->blockSignals(true);
    for (int row = 0; row < m_customModel->rowCount() && row < m_draft.userSkyboxItems.size(); ++row) {
        QStandardItem* item = m_customModel->item(row);
        const QString title = m_draft.userSkyboxItems.at(row).displayName;
        if (item->text() != title || item->data(CanvasBackgroundDisplayNameRole).toString() != title) {
            item->setText(title);
            item->setData(title, CanvasBackgroundDisplayNameRole);
        }
    }
    m_customModel->blockSignals(blocked);
    m_customView->viewport()->update();
}

void SettingPersonalizationPage::updatePlaceholderVisibility()
{
    const bool empty = m_customModel->rowCount() == 0;
    m_placeholder->setVisible(empty);
    m_customView->setVisible(!empty);
}

void SettingPersonalizationPage::selectCard(CanvasBackgroundListView* view, int row)
{
    QItemSelectionModel* selection = view->selectionModel();
    // A negative row clears both the selection and the current index.
    const QModelIndex index = row >= 0 ? view->model()->index(row, 0) : QModelIndex();
    // Signals stay blocked so this programmatic selection does not trigger onListSelectionChanged.
    const bool blocked = selection->blockSignals(true);
    if (index.isValid()) {
        const QModelIndexList selected = selection->selectedIndexes();
        // Nothing is reset when the card is already the only selected one and current, which
        // avoids a redundant selection update.
        if (!(selected.size() == 1 && selected.first() == index && selection->currentIndex() == index))
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selection->clearSelection();
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    selection->blockSignals(blocked);
    view->viewport()->update();
}

void SettingPersonalizationPage::synchronizeSelection()
{
    // Works out which card the draft's background selects: the solid colour card for SolidColor,
    // the sky card for DefaultSkyBox, or a user card matched by file name for CustomPanorama. The
    // other list ends with nothing selected.
    const CanvasBackgroundSettings& bg = m_draft.canvasBackground;
    int builtInRow = -1;
    for (int row = 0; row < m_builtInModel->rowCount(); ++row) {
        QStandardItem* item = m_builtInModel->item(row);
        const int kind = item->data(CanvasBackgroundKindRole).toInt();
        if (kind == KindSolidColor) {
            // The solid colour card's value and swatch follow the draft's colour here, and are
            // rewritten only when the name changed.
            const QString name = solidColorName();
            if (item->data(CanvasBackgroundValueRole).toString() != name) {
                item->setData(name, CanvasBackgroundValueRole);
                item->setData(swatch(name), CanvasBackgroundPreviewRole);
            }
            if (bg.mode == SolidColor)
                builtInRow = row;
        } else if (kind == KindBuiltInSky && bg.mode == DefaultSkyBox) {
            builtInRow = row;
        }
    }
    int customRow = -1;
    if (bg.mode == CustomPanorama) {
        for (int row = 0; row < m_customModel->rowCount(); ++row)
            if (m_customModel->item(row)->data(CanvasBackgroundValueRole).toString() == bg.selectedUserSkyboxFileName)
                customRow = row;
    }
    selectCard(m_builtInView, builtInRow);
    selectCard(m_customView, customRow);
    updatePlaceholderVisibility();
}

void SettingPersonalizationPage::synchronizeColorSelector()
{
    // Presets are rebuilt on every call so tooltips follow the current language and the null
    // preset follows the library default. The selector's signals are blocked, so setting the
    // current colour does not come back as user input.
    const bool blocked = m_colorSelector->blockSignals(true);
    QList<QColor> colors;
    QStringList tips;
    for (const Preset& p : kPresets) {
        colors.append(p.color ? QColor(QLatin1String(p.color)) : UxTheme::getDefaultThemeColor());
        tips.append(tr(p.toolTip));
    }
    m_colorSelector->setPresetColors(colors, tips);
    m_colorSelector->setCustomColors(m_draft.colorDialogCustomColors);
    m_colorSelector->setCurrentColor(m_draft.themeColor.isValid() ? m_draft.themeColor : UxTheme::getDefaultThemeColor());
    m_colorSelector->blockSignals(blocked);
}

void SettingPersonalizationPage::synchronizeBackgroundOptions()
{
    // The stored mode is normalised again, and the system-material radio is disabled wherever
    // UxFluentDraw does not report Windows 11.
    m_draft.resourceCenterBackgroundMode = SettingPersonalizationState::effectiveMode(m_draft.resourceCenterBackgroundMode);
    const bool blocked = m_backgroundGroup->blockSignals(true);
    m_systemMaterial->setEnabled(UxFluentDraw::isWin11());
    (m_draft.resourceCenterBackgroundMode == Mica ? m_systemMaterial : m_solid)->setChecked(true);
    m_backgroundGroup->blockSignals(blocked);
}

// ---- User input ------------------------------------------------------------------------------------------

void SettingPersonalizationPage::onListSelectionChanged(CanvasBackgroundListView* other, const QItemSelection& selected)
{
    // m_syncingSelection stops the other list's reaction from bouncing back; an empty selection,
    // as when deselecting, leaves the other list alone.
    if (m_syncingSelection || selected.isEmpty())
        return;
    m_syncingSelection = true;
    QItemSelectionModel* selection = other->selectionModel();
    const bool blocked = selection->blockSignals(true);
    selection->clearSelection();
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    selection->blockSignals(blocked);
    other->viewport()->update();
    other->applyCardPositions();
    m_syncingSelection = false;
}

void SettingPersonalizationPage::onCardReleased(const QModelIndex& index)
{
    // Ignored during programmatic updates and for invalid indexes.
    if (m_updating || !index.isValid())
        return;
    const int kind = index.data(CanvasBackgroundKindRole).toInt();
    // User skybox cards only send a request to the controller, which checks the image file and may
    // reject or remove the item.
    if (kind == KindUserSkybox) {
        emit userSkyboxSelectedRequested(index.data(CanvasBackgroundValueRole).toString());
        return;
    }
    const CanvasBackgroundMode wanted = kind == KindSolidColor ? SolidColor : DefaultSkyBox;
    // Clicking the card already in effect only restores the highlight the click may have moved.
    if (m_draft.canvasBackground.mode == wanted) {
        synchronizeSelection();
        return;
    }
    // Choosing a built-in card clears the custom selection, so no user skybox stays referenced.
    m_draft.canvasBackground.mode = wanted;
    m_draft.canvasBackground.selectedUserSkyboxFileName.clear();
    m_draft.canvasBackground.selectedUserSkyboxImagePath.clear();
    synchronizeSelection();
    emit changed();
}

void SettingPersonalizationPage::onActionTriggered(const QModelIndex& index, const QString& actionId)
{
    if (m_updating || !index.isValid())
        return;
    if (actionId == QLatin1String("edit-color")) {
        editSolidColor();
    } else if (actionId == QLatin1String("rename")) {
        startRename(index);
    } else if (actionId == QLatin1String("remove")) {
        // Removal takes the file name from the item stored on the card; a card with no stored item
        // emits nothing.
        const QVariant v = index.data(CanvasBackgroundUserSkyboxItemRole);
        if (v.canConvert<CanvasBackgroundUserSkyboxItem>())
            emit removeUserSkyboxRequested(v.value<CanvasBackgroundUserSkyboxItem>().fileName);
    }
}

void SettingPersonalizationPage::startRename(const QModelIndex& index)
{
    // Only editable cards of the custom model can be renamed, and not during an update.
    if (m_updating || !index.isValid() || index.model() != m_customModel || !(index.flags() & Qt::ItemIsEditable))
        return;
    m_customView->setCurrentIndex(index);
    m_customView->edit(index);
}

void SettingPersonalizationPage::onCustomDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                                     const QVector<int>& roles)
{
    if (m_updating || !topLeft.isValid() || !bottomRight.isValid())
        return;
    // Changes to roles that cannot carry the edited name are ignored; an empty role list counts as
    // all roles.
    if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) && !roles.contains(Qt::EditRole)
        && !roles.contains(CanvasBackgroundDisplayNameRole))
        return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex index = m_customModel->index(row, 0);
        if (index.data(CanvasBackgroundKindRole).toInt() != KindUserSkybox)
            continue;
        // Empty text or the current name is not a rename; the text is only trimmed here, and the
        // controller normalises it fully.
        const QString text = index.data(Qt::EditRole).toString().trimmed();
        const auto item = index.data(CanvasBackgroundUserSkyboxItemRole).value<CanvasBackgroundUserSkyboxItem>();
        if (text.isEmpty() || text == item.displayName)
            continue;
        const QString fileName = item.fileName;
        // The request is posted to the next event loop turn, outside the model's dataChanged
        // emission, so the draft the controller reapplies does not alter the model while it is
        // still notifying.
        QTimer::singleShot(0, this, [this, fileName, text] { emit renameUserSkyboxRequested(fileName, text); });
    }
}

void SettingPersonalizationPage::onCurrentColorChanged(const QColor& color)
{
    if (m_updating)
        return;
    // An invalid colour means the default, and alpha is forced to 255, so a colour picked with
    // alpha 128 is stored opaque. Picking the current colour only resyncs the selector.
    QColor c = color.isValid() ? color : UxTheme::getDefaultThemeColor();
    c.setAlpha(255);
    if (SettingPersonalizationState::sameThemeColor(c, m_draft.themeColor)) {
        synchronizeColorSelector();
        return;
    }
    m_draft.themeColor = c;
    synchronizeColorSelector();
    emit changed();
}

void SettingPersonalizationPage::onCustomColorsChanged(const QList<QColor>& colors)
{
    // Only a real change to the custom colour list marks the draft as changed.
    if (m_updating || colors == m_draft.colorDialogCustomColors)
        return;
    m_draft.colorDialogCustomColors = colors;
    emit changed();
}

void SettingPersonalizationPage::onBackgroundOptionClicked(int id)
{
    if (m_updating)
        return;
    // Id 1 is Solid, and any other id asks for Mica normalised for this system; the radios are
    // resynchronised in both branches so they match the draft.
    const ResourceCenterBackgroundMode mode = id == 1 ? Solid : SettingPersonalizationState::effectiveMode(Mica);
    if (mode != m_draft.resourceCenterBackgroundMode) {
        m_draft.resourceCenterBackgroundMode = mode;
        synchronizeBackgroundOptions();
        emit changed();
    } else {
        synchronizeBackgroundOptions();
    }
}

void SettingPersonalizationPage::onAddClicked()
{
    if (m_updating)
        return;
    // The cap is checked before the dialog opens.
    const int limit = AppearanceSettingsManager::MaxUserSkyboxItemCount;
    if (m_draft.userSkyboxItems.size() >= limit) {
        warn(tr("Custom Skybox Limit Reached"),
             tr("You can save up to %1 custom skyboxes. Delete an existing skybox before adding another.").arg(limit));
        return;
    }
    // The dialog takes a start folder that does not exist as a file name: start in one that does.
    QString start = QDir::homePath();
    // The start folder is the first existing directory among the last import folder and Pictures,
    // falling back to home.
    for (const QString& folder :
         {m_draft.lastPanoramaImportDirectory, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            start = folder;
            break;
        }
    }
    const QString path =
        QFileDialog::getOpenFileName(dialogParent(), tr("Import Panorama Image"), start,
                                     tr("Panorama Images (*.jpg *.jpeg *.png *.webp);;All Files (*.*)"));
    // Cancelling, like a failed validation below, resyncs the selection to restore the highlight.
    if (path.isEmpty()) {
        synchronizeSelection();
        return;
    }
    // The image is validated here, before any copy is made; commitDraftState validates the pending
    // copies again on Apply.
    const ImageValidationResult validation = PixKit::validatePanorama(path);
    if (validation.status != 0) {
        warn(tr("Panorama Import Failed"), validationText(validation.status));
        synchronizeSelection();
        return;
    }
    const QFileInfo info(path);
    // The name defaults to the file name without its last suffix, so "sky.final.jpg" gives
    // "sky.final"; an empty result becomes "Custom Skybox".
    QString name = info.completeBaseName().trimmed();
    if (name.isEmpty())
        name = tr("Custom Skybox");
    m_draft.lastPanoramaImportDirectory = info.absolutePath();
    synchronizeSelection();
    // m_importing stays set only while the request is handled, which is what lets rebuildLists
    // open the new card's editor.
    m_importing = true;
    emit importUserSkyboxRequested(info.absoluteFilePath(), name);
    m_importing = false;
}

void SettingPersonalizationPage::editSolidColor()
{
    if (m_updating)
        return;
    // The dialog starts at the draft's solid colour, or the default when that is unreadable,
    // always opaque and with alpha editing off.
    QColor start(m_draft.canvasBackground.solidColorName);
    if (!start.isValid())
        start = QColor(AppearanceSettingsManager::DefaultSolidColorName);
    start.setAlpha(255);
    UxColorDialog dialog(start, dialogParent());
    dialog.setAlphaEnabled(false);
    dialog.setCustomColors(m_draft.colorDialogCustomColors);
    // exec runs the dialog modally; a cancel or an invalid pick only resyncs the selection.
    const bool accepted = dialog.exec() == QDialog::Accepted;
    QColor chosen = dialog.getSelectedColor();
    if (!accepted || !chosen.isValid()) {
        synchronizeSelection();
        return;
    }
    chosen.setAlpha(255);
    m_draft.canvasBackground.mode = SolidColor;
    // The colour is stored as uppercase hex, for example "#FF8800". Choosing it also switches the
    // background to solid colour and takes the dialog's custom colours into the draft.
    m_draft.canvasBackground.solidColorName = chosen.name(QColor::HexRgb).toUpper();
    m_draft.canvasBackground.selectedUserSkyboxFileName.clear();
    m_draft.canvasBackground.selectedUserSkyboxImagePath.clear();
    m_draft.colorDialogCustomColors = dialog.getCustomColors();
    synchronizeSelection();
    emit changed();
}

#include "moc_SettingPersonalizationPage.cpp"
