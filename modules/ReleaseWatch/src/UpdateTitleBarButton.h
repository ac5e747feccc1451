#pragma once

#include "UpdateCheckTypes.h"

#include <UxWidgets/UxPushButton.h>

// The title-bar update button: hidden while there is nothing to offer; otherwise an icon, a tooltip, an
// attention badge and, while downloading, a progress ring around the icon. A click never toggles it.
class UpdateTitleBarButton : public UxPushButton
{
    Q_OBJECT
    // Read-only views for observers that cannot link this class (a probe inside the host).
    Q_PROPERTY(int updateUiState READ getUiStateValue)
    Q_PROPERTY(int downloadProgress READ getDownloadProgress)
public:
    explicit UpdateTitleBarButton(QWidget* parent = nullptr);
    ~UpdateTitleBarButton() override;

    // Applies the look of the current state and repaints.
    void refreshAppearance();
    // In DownloadFailed and ReadyToInstall: hides the badge until the state changes.
    void dismissBadge();

    UpdateUiState uiState = UpdateUiState::Idle;
    int downloadProgress = 0;
    bool badgeDismissed = false;

    int getUiStateValue() const { return int(uiState); }
    int getDownloadProgress() const { return downloadProgress; }

    static QSize metricsIconSize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    void paintProgressRing(QPainter& painter);
};
