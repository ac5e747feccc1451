#pragma once

#include <TarsilonResourceOpen.h>
#include <TarsilonUiContribution.h>
#include <ZornaLayoutPageBase.h>

class QPropertyAnimation;
class TarsilonCanvasStatusBar;
class UxDropFileMonitor;

// The canvas page of the main window: the dock area of the 3D canvas, the status strip along the bottom
// that the user can show and hide, and the two file-drop zones (replace the current scene, open in a new
// window). The page answers the canvas-bottom-item routes on its status bar's behalf.
class TarsilonMainPage : public ZornaLayoutPageBase
{
    Q_OBJECT
public:
    TarsilonMainPage(const QString& pageId, const QStringList& roleIds);
    ~TarsilonMainPage() override;

    void setStatusBarVisible(bool visible);
    bool isStatusBarVisible() const { return statusBarVisible; }
    void applyStatusBarVisibility(bool animated);

    void onCanvasWidgetReady(QWidget* canvasWidget);
    TarsilonUiContribution::OperationResult registerCanvasBottomItem(
        const TarsilonUiContribution::CanvasBottomItemRegistration& registration);
    TarsilonUiContribution::OperationResult updateCanvasBottomItem(
        const TarsilonUiContribution::CanvasBottomItemUpdate& update);
    TarsilonUiContribution::OperationResult unregisterCanvasBottomItem(const QString& stableId);

    TarsilonCanvasStatusBar* canvasStatusBar() const { return statusBar; }
    QWidget* statusStrip() const { return statusContainer; }
    UxDropFileMonitor* fileDropMonitor() const { return dropMonitor; }

    static constexpr int StatusAnimationMs = 300;

signals:
    void openTargetRequested(const TarsilonResourceOpen::OpenTarget& target);
    void statusBarVisibilityChanged(bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void setupUi();

private:
    void rebuildDropZones();
    void onFilesDropped(const QStringList& files, const QString& zoneId);
    void onFilesRejected(const QStringList& files);
    void emitTarget(const QStringList& paths, int openMode);

    UxDropFileMonitor* dropMonitor = nullptr;
    QWidget* statusContainer = nullptr;
    TarsilonCanvasStatusBar* statusBar = nullptr;
    QPropertyAnimation* statusAnimation = nullptr;
    bool statusBarVisible = true;
    QWidget* watchedHost = nullptr;
};
