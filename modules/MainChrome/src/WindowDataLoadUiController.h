#pragma once

#include <TarsilonDataLoadRecords.h>
#include <TarsilonRenderControlRecords.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DataLoadProgressDialog;
class QWidget;
class UxPushButton;

// What the data-load feedback asks of the rest of the window frame; each may be empty.
struct WindowDataLoadUiHooks
{
    std::function<void()> showCanvasPage;
    std::function<void()> requestCancel;
    // Blocks the main window's overlay presentation while `owner` lives; false when that failed.
    std::function<bool(QObject* owner)> acquireOverlayBlock;
};

// Shows what happens while a model loads and afterwards: the modal progress dialog, notifications for
// success, the model's notices and warnings, failure, start rejection and cancellation, an offer to go
// back to the previous model from the resource centre, and render settings that failed to apply.
// GUI thread only; the window frame routes the open pipeline's events to the handlers.
class WindowDataLoadUiController : public QObject
{
public:
    explicit WindowDataLoadUiController(QObject* parent = nullptr);
    ~WindowDataLoadUiController() override;

    void setHooks(const WindowDataLoadUiHooks& hooks);
    void setHostWidget(QWidget* hostWidget);
    void setCurrentPageId(const QString& pageId);
    void retranslate();
    void shutdown();

    void onDataLoadProgressChanged(const DataLoadProgress& progress);
    void onDataLoadSucceeded(const DataLoadResult& result);
    void onDataLoadFailed(const DataLoadFailure& failure);
    void onDataLoadStartRejected(const DataLoadFailure& failure);
    void onDataLoadCanceled(bool showNotice);
    void onRenderSettingsApplyFailed(const RenderControlSettingsApplyFailure& failure);
    void onNotificationClosed(int id);

    DataLoadProgressDialog* progressDialog() const { return m_progressDialog; }
    int previousModelOfferId() const { return m_previousModelOfferId; }
    UxPushButton* previousModelButton() const { return m_previousModelButton; }
    int failureNotificationId() const { return m_failureNotificationId; }
    int backgroundNotificationId() const { return m_backgroundNotificationId; }
    bool isLoading() const { return m_loading; }
    bool isModelLoaded() const { return m_modelLoaded; }

private:
    void ensureDataLoadProgressDialog();
    void closeProgressDialog(bool animateToComplete);
    void offerPreviousModel();
    void closePreviousModelOffer();
    void clearFailureNotification();
    void showFailure(const TarsilonUserMessage& message, bool startRejected);
    void showWarningMessage(const TarsilonUserMessage& message);
    void onDialogSentToBackground();
    void closeBackgroundNotification();

    WindowDataLoadUiHooks m_hooks;
    QPointer<QWidget> m_hostWidget;
    DataLoadProgressDialog* m_progressDialog = nullptr;
    QString m_currentPageId;
    int m_previousModelOfferId = -1;
    QPointer<UxPushButton> m_previousModelButton;
    int m_failureNotificationId = -1;
    TarsilonUserMessage m_storedFailureMessage;
    bool m_storedFailureIsStartRejected = false;
    int m_backgroundNotificationId = -1;
    quint64 m_lastRenderFailureRevision = 0;
    bool m_modelLoaded = false;
    bool m_loading = false;
};
