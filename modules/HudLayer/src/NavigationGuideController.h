#pragma once

#include <TarsilonDataLoadRecords.h>
#include <TarsilonNavMode.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSize>

class FileNameOverlay;
class NavigationGuideOverlay;
class QAbstractButton;
class UxAcrylicContainer;
class UxFramelessWidget;
class ZornaLayoutWindowController;

// Decides when the navigation guide is shown and where it sits: it drives the title-bar toggle button,
// follows the navigation mode (53), the current page (only on the canvas page), the title bar's overlay
// inset and the file-name chip above it (the guide slides up as the chip is suppressed). Every operation
// quietly does nothing while the container, window controller or button it needs is missing. GUI thread.
class NavigationGuideController : public QObject
{
    Q_OBJECT
public:
    static const QString CanvasPageId;   // "ZornaLayout.PageID.Canvas"

    NavigationGuideController(NavigationGuideOverlay* overlay, QObject* parent = nullptr);

    void registerEvents();
    void setContainer(UxAcrylicContainer* container);
    void setFileNameOverlay(FileNameOverlay* overlay);
    void setToggleButton(QAbstractButton* button);
    void setWindowController(ZornaLayoutWindowController* controller);
    // Only a UxFramelessWidget is taken.
    void setHostWindow(QWidget* window);
    // The canvas the guide is placed over: the guide is held within its height and follows its resizes.
    void setCanvasWidget(QWidget* canvas);
    // The command bar at the canvas's bottom: where it shares columns with the guide, the guide ends above it
    // (what does not fit scrolls inside the guide), so neither covers the other. Follows its moves.
    void setCommandBar(QWidget* bar);

    void setGuideVisible(bool visible);
    void toggleGuide();
    bool isGuideAvailable() const;
    bool isGuideVisible() const { return m_guideVisible; }
    bool isPinned() const { return m_pinned; }
    // The guide's vertical offset below the canvas top: inset + 32 + the visible share of the chip.
    int anchorOffsetY() const;

    // Bus and signal handlers.
    void onNavModeChanged(NavMode mode);
    void onDataLoadSucceeded(DataLoadResult result);
    void updateToggleToolTip();
    void onCurrentPageChanged(const QString& pageId);
    void onPresentationProgress(QWidget* widget, double progress);
    void onTitleBarInsetChanged(int inset);
    void onPinToggled(bool pinned);
    void onPreferredSizeChanged(const QSize& size);
    // Shows, enables and checks the title-bar button by the guide's availability and visibility.
    void updateToggleButton();

private:
    void onLanguageChanged(QString language);
    void readFileNameProgress();
    void updateVisibility();
    void updateAnchor();
    void prepareForShow();
    void applyHeightLimit();
    bool eventFilter(QObject* watched, QEvent* event) override;

    NavigationGuideOverlay* m_overlay;
    QPointer<UxAcrylicContainer> m_container;
    QPointer<FileNameOverlay> m_fileNameOverlay;
    QPointer<ZornaLayoutWindowController> m_windowController;
    QPointer<QAbstractButton> m_toggleButton;
    QPointer<UxFramelessWidget> m_hostWindow;
    QPointer<QWidget> m_canvas;
    QPointer<QWidget> m_commandBar;
    QMetaObject::Connection m_pageConnection;
    QMetaObject::Connection m_insetConnection;
    QMetaObject::Connection m_progressConnection;
    int m_navMode = 0;
    int m_titleBarInset = 0;
    double m_fileNameProgress = 0.0;
    bool m_hasLoadedFile = false;
    bool m_guideVisible = false;
    bool m_pinned = false;
    bool m_canvasPageActive = false;
};
