/*
 * Declares the Personalization settings widget. It keeps a SettingPersonalizationState draft and
 * shows it through three inputs: a theme colour selector, a radio-button group for the
 * resource-centre background, and two card lists, one for the built-in backgrounds and one for
 * user skyboxes. Each list is a CanvasBackgroundListView with its own QStandardItemModel and
 * CanvasBackgroundCardDelegate. A controller pushes a state in with applyState and reads the
 * edited one back with draftState. The private handlers turn card clicks, card actions, colour
 * picks and radio clicks into draft edits or request signals.
 */
#pragma once

#include "SettingPersonalizationState.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class CanvasBackgroundCardDelegate;
class CanvasBackgroundListView;
class QButtonGroup;
class QItemSelection;
class QStandardItem;
class QStandardItemModel;
class UxCard;
class UxColorChoiceSelector;
class UxLabel;
class UxPushButton;
class UxRadioButton;

// The Personalization page: theme colour, resource-centre background and the canvas background with the
// user's skyboxes. It edits a draft (SettingPersonalizationState) by itself for choices that touch no file
// and emits `changed`; everything that touches a skybox file is a request signal its controller carries out
// and answers with applyState. GUI thread only.
class SettingPersonalizationPage : public QWidget
{
    Q_OBJECT
public:
    // Card kinds, passed as the kind argument of appendCard: a solid colour, the built-in sky or a
    // user's skybox.
    static constexpr int KindSolidColor = 0;
    static constexpr int KindBuiltInSky = 1;
    static constexpr int KindUserSkybox = 2;
    static const QString BuiltInSkyResource;

    explicit SettingPersonalizationPage(QWidget* parent = nullptr);
    ~SettingPersonalizationPage() override;

    // Returns by value, so the caller's copy does not follow later edits to the draft.
    SettingPersonalizationState draftState() const { return m_draft; }
    // Replaces the draft and refreshes the controls; emits nothing.
    void applyState(const SettingPersonalizationState& state);
    // A plain flag stored for the controller; setting it triggers no refresh and no signal.
    bool isUpdating() const { return m_updating; }
    void setUpdating(bool updating) { m_updating = updating; }
    // The inputs whose signals the controller blocks while the panel loads.
    QList<QObject*> inputSignalSources() const;
    // Parent of the file and colour dialogs; null: the main window answered by the event bus, else this
    // page's window.
    void setDialogParent(QWidget* parent);
    QWidget* dialogParent() const;

    // Each getter returns the member pointer as it stands, which is null until buildUi assigns it.
    UxColorChoiceSelector* themeColorSelector() const { return m_colorSelector; }
    QButtonGroup* resourceCenterBackgroundGroup() const { return m_backgroundGroup; }
    UxRadioButton* systemMaterialOption() const { return m_systemMaterial; }
    UxRadioButton* solidOption() const { return m_solid; }
    UxCard* skyboxCard() const { return m_skyboxCard; }
    CanvasBackgroundListView* builtInListView() const { return m_builtInView; }
    CanvasBackgroundListView* customListView() const { return m_customView; }
    QStandardItemModel* builtInModel() const { return m_builtInModel; }
    QStandardItemModel* customModel() const { return m_customModel; }
    CanvasBackgroundCardDelegate* builtInDelegate() const { return m_builtInDelegate; }
    CanvasBackgroundCardDelegate* customDelegate() const { return m_customDelegate; }
    UxPushButton* addButton() const { return m_addButton; }
    QWidget* emptyPlaceholder() const { return m_placeholder; }

signals:
    void changed();
    // A fileName argument matches CanvasBackgroundUserSkyboxItem::fileName in the draft. For an
    // import not yet applied, that is its "pending:" id rather than a file in the library.
    void importUserSkyboxRequested(const QString& filePath, const QString& displayName);
    void removeUserSkyboxRequested(const QString& fileName);
    void userSkyboxSelectedRequested(const QString& fileName);
    void renameUserSkyboxRequested(const QString& fileName, const QString& displayName);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    void retranslateUi();
    void rebuildLists(bool retranslate);
    QStandardItem* appendCard(QStandardItemModel* model, int kind, const QString& title, const QString& value,
                              const QPixmap& preview, const QStringList& actionIds);
    void setCardActions(QStandardItem* item, const QStringList& actionIds);
    void refreshCustomTitles();
    void synchronizeSelection();
    void selectCard(CanvasBackgroundListView* view, int row);
    void synchronizeColorSelector();
    void synchronizeBackgroundOptions();
    void updatePlaceholderVisibility();
    void updateCardGrids(bool force);
    int availableWidth() const;
    QPixmap thumbnailFor(const CanvasBackgroundUserSkyboxItem& item);
    QString solidColorName() const;

    void onCardReleased(const QModelIndex& index);
    void onActionTriggered(const QModelIndex& index, const QString& actionId);
    void onCustomDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    // Also receives the other list view, so one handler serves both lists.
    void onListSelectionChanged(CanvasBackgroundListView* other, const QItemSelection& selected);
    void onCurrentColorChanged(const QColor& color);
    void onCustomColorsChanged(const QList<QColor>& colors);
    void onBackgroundOptionClicked(int id);
    void onAddClicked();
    void startRename(const QModelIndex& index);
    void editSolidColor();

    SettingPersonalizationState m_draft;
    bool m_updating = false;
    // Set while the page moves a selection itself, so its own selection changes can be told apart
    // from the user's.
    bool m_syncingSelection = false;
    bool m_importing = false;
    // -1 means no width has been recorded yet, so the first width seen always differs from it.
    int m_lastAvailableWidth = -1;
    QHash<QString, QPixmap> m_thumbnailCache;
    // A QPointer reads back as null once its widget is destroyed, so a deleted dialog parent falls
    // back as if none were set.
    QPointer<QWidget> m_dialogParent;

    UxCard* m_themeCard = nullptr;
    UxLabel* m_themeColorLabel = nullptr;
    UxColorChoiceSelector* m_colorSelector = nullptr;
    UxLabel* m_backgroundLabel = nullptr;
    QButtonGroup* m_backgroundGroup = nullptr;
    UxRadioButton* m_systemMaterial = nullptr;
    UxRadioButton* m_solid = nullptr;
    UxCard* m_skyboxCard = nullptr;
    QWidget* m_skyboxContent = nullptr;
    UxLabel* m_builtInLabel = nullptr;
    CanvasBackgroundListView* m_builtInView = nullptr;
    QStandardItemModel* m_builtInModel = nullptr;
    CanvasBackgroundCardDelegate* m_builtInDelegate = nullptr;
    UxLabel* m_customLabel = nullptr;
    UxPushButton* m_addButton = nullptr;
    QWidget* m_placeholder = nullptr;
    UxLabel* m_placeholderLabel = nullptr;
    CanvasBackgroundListView* m_customView = nullptr;
    QStandardItemModel* m_customModel = nullptr;
    CanvasBackgroundCardDelegate* m_customDelegate = nullptr;
};
