#pragma once

#include <TarsilonSettingPage.h>
#include <TarsilonUiContribution.h>
#include <UxWidgets/UxFramelessWidget.h>

#include <QHash>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

class QScreen;
class QStackedWidget;
class QStringListModel;
class SettingGeneralController;
class SettingGeneralPage;
class SettingMonitorController;
class SettingMonitorPage;
class SettingOperationController;
class SettingOperationPage;
class SettingPersonalizationController;
class SettingPersonalizationPage;
class TarsilonFocusOrderController;
class UxDropDownButton;
class UxListView;
class UxPushButton;
class UxScrollArea;

// The settings window: a navigation list of pages, the current page, and a footer with Restore Defaults,
// OK, Cancel and Apply. Owns the page registry: built-in pages (created here, deleted with their record)
// and pages contributed by other modules (handed back when removed). Tracks whether any page has unapplied
// changes, applies or discards them, and remembers per host screen where the user put the window.
//
// GUI thread only. Registry calls from another thread are refused (status 10 / false) and change nothing;
// the registry never logs — the status is the whole report.
class SettingPanel : public UxFramelessWidget
{
    Q_OBJECT
public:
    enum PageProtocol : int { BuiltIn = 0, OpenProtocol = 1 };
    enum PageOwnership : int { PanelOwned = 0, ContributorOwned = 1 };

    struct RegisteredPage
    {
        QString stableId;
        QString translationContext;
        QString title;
        QPointer<QWidget> page;
        QPointer<SettingPageControllerBase> controller;
        QPointer<UxScrollArea> scrollArea;
        QPointer<QWidget> pageFormerParent;
        QPointer<QObject> controllerFormerParent;
        QMetaObject::Connection pageDestroyedConnection;
        QMetaObject::Connection controllerDestroyedConnection;
        PageProtocol protocol = BuiltIn;
        PageOwnership ownership = PanelOwned;
    };

    struct PageRecord
    {
        QString internalStableId;
        int order = 200;
        RegisteredPage page;
    };

    struct ScreenPlacement
    {
        QString screenKey;
        QPoint offset;
    };

    explicit SettingPanel(QWidget* parent = nullptr);
    ~SettingPanel() override;

    // First load and layout of every page ahead of the first show; nothing once loaded.
    void prewarmForShow();
    // While hidden: moves the window to its remembered place for the host screen (centred when none).
    void prepareForShow();
    // Binds dialog parents of the pages to the main window (nothing while no page needs one).
    void synchronizeDialogParents();

    TarsilonUiContribution::OperationResult registerPageContribution(
        const TarsilonUiContribution::SettingPageRegistration& registration);
    TarsilonUiContribution::OperationResult updatePageContribution(const TarsilonUiContribution::SettingPageUpdate& update);
    TarsilonUiContribution::OperationResult unregisterPageContribution(const QString& stableId);
    // Makes a page current; false for an unknown id or a call off the GUI thread.
    bool showPage(const QString& stableId);
    // Internal ids in navigation order.
    QStringList getRegisteredPageIds() const;
    QPointer<SettingPageControllerBase> getCurrentPageController() const;
    bool getExecutingOnGuiThread() const;

    // Screen key of a screen: its name, else "x,y,width,height" of its geometry; empty without a screen.
    static QString screenKey(const QScreen* screen);
    // Clamps a top-left point so that a window of `size` fits into `area` (top-left kept visible when it
    // cannot fit); an empty area leaves the point unchanged.
    static QPoint clampTopLeft(const QPoint& topLeft, const QSize& size, const QRect& area);

public slots:
    void onOk();
    void onCancel();
    void onApply();
    void onRestoreCurrentPageDefaults();
    void onRestoreAllDefaults();
    void onSettingChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    friend class SettingPanelTestAccess;

    // Registry (SettingPanelRegistry.cpp).
    bool registerBuiltInPage(const QString& stableId, const char* title, int order, QWidget* page,
                             SettingPageControllerBase* controller);
    TarsilonUiContribution::OperationResult registerPageRecord(const QString& internalId, const QString& stableId,
                                                               const QString& translationContext, const QString& title,
                                                               int order, QWidget* page,
                                                               SettingPageControllerBase* controller,
                                                               PageProtocol protocol, PageOwnership ownership);
    bool unregisterPageRecord(const QString& internalId, bool objectDestroyed);
    QPointer<SettingPageControllerBase> getRegisteredPageController(const QString& internalId) const;
    void rebuildPageOrderAndNavigation(const QString& preferredInternalId);
    void rebuildNavigationTexts();
    bool showPageByInternalStableId(const QString& internalId);
    // Cuts the record's connections and notifier, then hands the objects back or deletes them.
    void detachPage(RegisteredPage& page, bool objectDestroyed);
    void forgetBuiltInPointers(const QString& stableId);
    QList<const PageRecord*> sortedRecords() const;
    UxScrollArea* createPageScrollArea();

    // Panel flows (SettingPanel.cpp).
    QList<SettingPageControllerBase*> controllersInOrder() const;
    QList<SettingPageControllerBase*> pendingControllers() const;
    void loadFromSettings();
    void setAllSignalsBlocked(bool blocked);
    bool getSpeedRangesValid() const;
    bool getValidState() const;
    void updateDirtyState();
    bool prepareApply();
    void applyPending();
    bool confirmDiscard();
    void discardPending();
    void showRestoreDefaultsToast(bool allPages, bool languageNote);
    void layoutAllPages();
    void retranslateUi();
    QScreen* hostScreen() const;
    void rememberManualPosition();
    void restorePositionForHostScreen();

    // Registry state.
    QHash<QString, PageRecord> m_records;
    QStringList m_order;
    QString m_currentInternalId;

    // Built-in pages (cleared when the page leaves the registry).
    QPointer<SettingGeneralPage> m_generalPage;
    QPointer<SettingGeneralController> m_generalController;
    QPointer<SettingMonitorPage> m_monitorPage;
    QPointer<SettingMonitorController> m_monitorController;
    QPointer<SettingOperationPage> m_operationPage;
    QPointer<SettingOperationController> m_operationController;
    QPointer<SettingPersonalizationPage> m_personalizationPage;
    QPointer<SettingPersonalizationController> m_personalizationController;

    QWidget* m_central = nullptr;
    UxListView* m_navigation = nullptr;
    QStringListModel* m_navigationModel = nullptr;
    QStackedWidget* m_stack = nullptr;
    UxDropDownButton* m_restoreButton = nullptr;
    UxPushButton* m_okButton = nullptr;
    UxPushButton* m_cancelButton = nullptr;
    UxPushButton* m_applyButton = nullptr;
    TarsilonFocusOrderController* m_focusOrder = nullptr;

    int m_toastId = -1;
    bool m_loaded = false;
    bool m_placing = false;
    bool m_destroying = false;
    QHash<QString, ScreenPlacement> m_positions;
};
