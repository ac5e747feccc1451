/*
 * Turns data-load events into UI: a progress dialog, a background-loading notice, success,
 * warning, failure and cancel notices, render-settings failure notices, and a persistent offer to
 * return to the previous model on the resource-centre page. Each notice is tracked by its id, with
 * -1 meaning none. The close helpers reset the id before closing, and onNotificationClosed clears
 * ids for notices closed elsewhere. m_loading and m_modelLoaded gate the offer. shutdown, also run
 * by the destructor, closes every tracked notice and finishes the dialog without animation.
 */
#include "WindowDataLoadUiController.h"

#include <TarsilonFilePolicy.h>

#include "DataLoadProgressDialog.h"
#include "DataOpenNotifications.h"

#include <AppSettingsManager.h>
#include <TarsilonDataOpenUserMessagePolicy.h>
#include <TarsilonFilePolicy.h>
#include <TarsilonLayoutIds.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>

#include <QCoreApplication>
#include <QDebug>

namespace Policy = TarsilonDataOpenUserMessagePolicy;

namespace {

// Display time in milliseconds for per-notice messages after a load.
constexpr int kMessageMs = 5000;
// Display time in milliseconds for short status notices such as "Model Loaded" and "Loading
// Canceled".
constexpr int kShortMs = 3000;

QString offerTitle()
{
    return QCoreApplication::translate("MainChrome", "Previous Model Still Available");
}

QString offerText()
{
    return QCoreApplication::translate("MainChrome", "You can return to the previous model before loading new data.");
}

QString offerButtonText()
{
    return QCoreApplication::translate("MainChrome", "View Previous Model");
}

QString failureTitle(bool startRejected)
{
    // The start-rejected title is translated in the policy's context, not this module's.
    return startRejected ? QCoreApplication::translate("TarsilonDataOpenUserMessagePolicy", "Cannot Start Loading")
                         : QCoreApplication::translate("MainChrome", "Loading Failed");
}

QString currentLanguage()
{
    return AppSettingsManager::instance()->getLanguage();
}

UxNotificationManager* notifications()
{
    return UxNotificationManager::getInstance();
}

} // namespace

WindowDataLoadUiController::WindowDataLoadUiController(QObject* parent)
    : QObject(parent)
{
}

WindowDataLoadUiController::~WindowDataLoadUiController()
{
    shutdown();
}

void WindowDataLoadUiController::setHooks(const WindowDataLoadUiHooks& hooks)
{
    m_hooks = hooks;
}

void WindowDataLoadUiController::setHostWidget(QWidget* hostWidget)
{
    m_hostWidget = hostWidget;
}

void WindowDataLoadUiController::setCurrentPageId(const QString& pageId)
{
    m_currentPageId = pageId;
    // Reaching the canvas page closes the offer. offerPreviousModel then returns unless the page
    // is the resource centre, so the offer appears only there.
    if (pageId == TarsilonLayoutIds::CanvasPageId && m_previousModelOfferId != -1)
        closePreviousModelOffer();
    offerPreviousModel();
}

void WindowDataLoadUiController::shutdown()
{
    closePreviousModelOffer();
    clearFailureNotification();
    closeBackgroundNotification();
    if (m_progressDialog)
        m_progressDialog->finish(false);
}

// ---- progress dialog ----

void WindowDataLoadUiController::ensureDataLoadProgressDialog()
{
    // A dialog that is closing belongs to the load before; this load gets its own.
    if (m_progressDialog && !m_progressDialog->isFinishing())
        return;
    auto* dialog = new DataLoadProgressDialog(m_hostWidget);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_progressDialog = dialog;
    // A missing hook counts as a failed block. The failure is only logged, and the dialog is still
    // shown.
    if (!m_hooks.acquireOverlayBlock || !m_hooks.acquireOverlayBlock(dialog))
        qWarning().noquote() << "[WindowDataLoadUiController] Failed to block host overlay presentation for data loading.";
    connect(dialog, &DataLoadProgressDialog::cancelRequested, this, [this] {
        if (m_hooks.requestCancel)
            m_hooks.requestCancel();
    });
    connect(dialog, &DataLoadProgressDialog::sentToBackground, this,
            &WindowDataLoadUiController::onDialogSentToBackground);
    // Clears the pointer only if it still names this dialog, since a newer dialog may have
    // replaced one that was still finishing.
    connect(dialog, &QObject::destroyed, this, [this, dialog] {
        if (m_progressDialog == dialog)
            m_progressDialog = nullptr;
    });
    dialog->moveCenter();
    dialog->show();
}

void WindowDataLoadUiController::closeProgressDialog(bool animateToComplete)
{
    closeBackgroundNotification();
    if (m_progressDialog && !m_progressDialog->isFinishing())
        m_progressDialog->finish(animateToComplete);
}

void WindowDataLoadUiController::onDialogSentToBackground()
{
    closeBackgroundNotification();
    m_backgroundNotificationId =
        notifications()->notification(QCoreApplication::translate("MainChrome", "Loading Data"), QCoreApplication::translate("MainChrome", "Loading continues in the background."),
                                      UxNotificationInformation, 4, true, 0);
}

void WindowDataLoadUiController::closeBackgroundNotification()
{
    // The field is cleared before closing, so a repeated call does nothing and the field never
    // names a notice being closed.
    const int id = m_backgroundNotificationId;
    m_backgroundNotificationId = -1;
    if (id != -1)
        notifications()->closeNotification(id);
}

// ---- event handlers ----

void WindowDataLoadUiController::onDataLoadProgressChanged(const DataLoadProgress& progress)
{
    // Every progress update marks a load as running, drops the offer and any failure notice, and
    // makes sure a live dialog exists. It then pushes the cancel flag and percentage.
    m_loading = true;
    closePreviousModelOffer();
    clearFailureNotification();
    ensureDataLoadProgressDialog();
    m_progressDialog->setCancelable(progress.cancellable);
    m_progressDialog->setTargetPercent(progress.percent);
}

void WindowDataLoadUiController::onDataLoadSucceeded(const DataLoadResult& result)
{
    m_loading = false;
    // The dialog ends here, with the notices below: a completion run of the ring would wait for timers on
    // a GUI thread that the model's first frames keep busy, and leave the dialog beside the notice.
    closeProgressDialog(false);
    // Recording a loaded model lets a later failure, cancel or return to the resource centre offer
    // it again.
    m_modelLoaded = true;
    if (m_hooks.showCanvasPage)
        m_hooks.showCanvasPage();
    closePreviousModelOffer();
    clearFailureNotification();

    for (const TarsilonUserMessage& warning : result.warnings)
        showWarningMessage(warning);

    // With notices, one message is shown per notice, titled "Model Loaded" when no localised title
    // matches. With neither notices nor warnings, a single success notice appears. With warnings
    // only, the warning messages above are all that is shown.
    if (!result.notices.empty()) {
        const QString language = currentLanguage();
        for (const TarsilonDataNotice& notice : result.notices) {
            UxNotificationOptions options;
            options.positionPolicy = 0;
            options.widthMode = 1;
            options.maxWidth = 640;
            notifications()->notification(TarsilonFilePolicy::selectLocalizedText(notice.title, language, QCoreApplication::translate("MainChrome", "Model Loaded")),
                                          TarsilonFilePolicy::selectLocalizedText(notice.message, language, QString()), options,
                                          notice.severity == TarsilonFeedbackSeverity::Warning ? UxNotificationWarning : UxNotificationInformation,
                                          false, kMessageMs);
        }
    } else if (result.warnings.empty()) {
        notifications()->notification(QCoreApplication::translate("MainChrome", "Model Loaded"), QString(), UxNotificationSuccess, 0, false, kShortMs);
    }
}

void WindowDataLoadUiController::showWarningMessage(const TarsilonUserMessage& message)
{
    // Messages whose plain text is empty or only whitespace produce no notification.
    const QString plain = Policy::plainText(message).trimmed();
    if (plain.isEmpty())
        return;
    MessageBarInfo info =
        DataOpenNotifications::messageRecord(QCoreApplication::translate("MainChrome", "Model Loaded with Warnings"), message, UxNotificationWarning, 0);
    // Replaces the record's text with the trimmed plain form.
    info.text = plain;
    notifications()->notificationInterface(info);
}

void WindowDataLoadUiController::onDataLoadFailed(const DataLoadFailure& failure)
{
    m_loading = false;
    closeProgressDialog(false);
    // Offers the previous model only when on the resource-centre page after an earlier successful
    // load, then replaces any older failure notice.
    offerPreviousModel();
    clearFailureNotification();
    showFailure(failure.message, false);
}

void WindowDataLoadUiController::onDataLoadStartRejected(const DataLoadFailure& failure)
{
    // A rejected start leaves m_loading, the dialog and the offer as they are, and only swaps the
    // failure notice.
    clearFailureNotification();
    showFailure(failure.message, true);
}

void WindowDataLoadUiController::showFailure(const TarsilonUserMessage& message, bool startRejected)
{
    // The message and its kind are kept so retranslate can rebuild the notice in another language.
    m_storedFailureMessage = message;
    m_storedFailureIsStartRejected = startRejected;
    m_failureNotificationId = DataOpenNotifications::showMessage(
        failureTitle(startRejected), message, startRejected ? UxNotificationWarning : UxNotificationError, 4);
}

void WindowDataLoadUiController::onDataLoadCanceled(bool showNotice)
{
    m_loading = false;
    closeProgressDialog(false);
    offerPreviousModel();
    clearFailureNotification();
    if (showNotice)
        notifications()->notification(QCoreApplication::translate("MainChrome", "Loading Canceled"), QString(), UxNotificationInformation, 0, false, kShortMs);
}

void WindowDataLoadUiController::onRenderSettingsApplyFailed(const RenderControlSettingsApplyFailure& failure)
{
    // Revision 0, a revision not newer than the last one reported, or a report where nothing
    // failed is ignored. Example: after revision 5 is shown, reports for 4 or 5 are dropped and 6
    // is shown.
    if (failure.revision == 0 || failure.revision <= m_lastRenderFailureRevision
        || (!failure.canvasFailed && !failure.pluginSettingsFailed))
        return;
    m_lastRenderFailureRevision = failure.revision;
    // Both parts failing is an error, while exactly one part failing is a partial-apply warning
    // naming that part.
    if (failure.canvasFailed && failure.pluginSettingsFailed) {
        notifications()->notification(QCoreApplication::translate("MainChrome", "Render Settings Failed"),
                                      QCoreApplication::translate("MainChrome", "Render settings could not be applied and were restored."),
                                      UxNotificationError, 0, false, kShortMs);
    } else if (failure.canvasFailed) {
        notifications()->notification(QCoreApplication::translate("MainChrome", "Render Settings Partially Applied"),
                                      QCoreApplication::translate("MainChrome", "Canvas settings could not be applied and were restored."),
                                      UxNotificationWarning, 0, false, kShortMs);
    } else {
        notifications()->notification(QCoreApplication::translate("MainChrome", "Render Settings Partially Applied"),
                                      QCoreApplication::translate("MainChrome", "Data-specific settings could not be applied and were restored."),
                                      UxNotificationWarning, 0, false, kShortMs);
    }
}

// ---- offer and failure notification ----

void WindowDataLoadUiController::offerPreviousModel()
{
    // The offer needs the resource-centre page, a model loaded earlier, no load running and no
    // offer already open.
    if (m_currentPageId != TarsilonLayoutIds::ResourceCenterPageId || !m_modelLoaded || m_loading
        || m_previousModelOfferId != -1)
        return;
    MessageBarInfo info;
    info.title = offerTitle();
    info.text = offerText();
    info.type = UxNotificationInformation;
    info.options.positionPolicy = 4;
    info.persistent = true;
    info.keepOpenOnAction = true;
    UxPushButton* button = UxNotificationActionHelper::appendButton(info, offerButtonText(), 0, true);
    // Clicks during a load are ignored, so the button cannot pull the user to the canvas mid-load.
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (m_loading)
            return;
        if (m_hooks.showCanvasPage)
            m_hooks.showCanvasPage();
    });
    const int id = notifications()->notificationInterface(info);
    // A -1 id means no notice was shown. The button is deleted and nothing is tracked.
    if (id == -1) {
        delete button;
        return;
    }
    m_previousModelOfferId = id;
    m_previousModelButton = button;
}

void WindowDataLoadUiController::closePreviousModelOffer()
{
    // The button pointer is dropped along with the id, so retranslate never touches a button of a
    // closed offer.
    m_previousModelButton = nullptr;
    const int id = m_previousModelOfferId;
    m_previousModelOfferId = -1;
    if (id != -1)
        notifications()->closeNotification(id);
}

void WindowDataLoadUiController::clearFailureNotification()
{
    // The stored failure is cleared so retranslate has nothing stale to rebuild.
    m_storedFailureMessage = TarsilonUserMessage();
    const int id = m_failureNotificationId;
    m_failureNotificationId = -1;
    if (id != -1)
        notifications()->closeNotification(id);
}

void WindowDataLoadUiController::onNotificationClosed(int id)
{
    // -1 is the "none" marker in every field, so it must not match empty slots.
    if (id == -1)
        return;
    if (id == m_previousModelOfferId) {
        m_previousModelOfferId = -1;
        m_previousModelButton = nullptr;
    }
    if (id == m_failureNotificationId) {
        m_failureNotificationId = -1;
        m_storedFailureMessage = TarsilonUserMessage();
    }
    if (id == m_backgroundNotificationId)
        m_backgroundNotificationId = -1;
}

void WindowDataLoadUiController::retranslate()
{
    // Live notices are updated in place. When an update fails, the notice is treated as gone and
    // its tracking is cleared.
    if (m_previousModelOfferId != -1) {
        UxNotificationUpdate update;
        update.setTitle(offerTitle()).setText(offerText());
        if (notifications()->updateNotification(m_previousModelOfferId, update)) {
            if (m_previousModelButton)
                m_previousModelButton->setText(offerButtonText());
        } else {
            m_previousModelOfferId = -1;
            m_previousModelButton = nullptr;
        }
    }
    if (m_failureNotificationId != -1) {
        // The stored message is relocalised first and kept, so the next language switch starts
        // from it.
        m_storedFailureMessage = Policy::localizedMessage(m_storedFailureMessage, currentLanguage());
        const UxNotificationInlineText text = DataOpenNotifications::inlineText(m_storedFailureMessage);
        UxNotificationUpdate update;
        update.setTitle(failureTitle(m_storedFailureIsStartRejected)).setInlineText(text).setText(text.getPlainText());
        if (!notifications()->updateNotification(m_failureNotificationId, update)) {
            m_failureNotificationId = -1;
            m_storedFailureMessage = TarsilonUserMessage();
        }
    }
    if (m_backgroundNotificationId != -1) {
        UxNotificationUpdate update;
        update.setTitle(QCoreApplication::translate("MainChrome", "Loading Data")).setText(QCoreApplication::translate("MainChrome", "Loading continues in the background."));
        if (!notifications()->updateNotification(m_backgroundNotificationId, update))
            m_backgroundNotificationId = -1;
    }
}
