/*
 * Holds the process-wide shutdown flag and the main window's close handling. Once the flag is set,
 * closeEvent closes without asking. Otherwise closeEvent asks the user through one or two heap
 * dialogs. With downloads active, the user can open the downloads view, cancel, or quit after the
 * downloads are paused. The focus controller is given the title-bar parts and the central widget
 * as its roots.
 */
#include "TarsilonHostWindow.h"

#include "MainChromeShutdown.h"

#include <DirAtlas.h>
#include <TarsilonExecDialog.h>
#include <TarsilonFocusOrderController.h>
#include <TarsilonVespiraDownloadQuery.h>
#include <UxWidgets/UxMessageDialog.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QPair>
#include <QPointer>

#include <atomic>

namespace MainChromeShutdown {

namespace {
// Atomic, so it may be set and read from any thread; it only ever goes from false to true.
std::atomic<bool> g_shutdownRequested{false};
}

bool isShutdownRequested()
{
    return g_shutdownRequested.load();
}

void setShutdownRequested()
{
    g_shutdownRequested.store(true);
}

} // namespace MainChromeShutdown

TarsilonHostWindow::TarsilonHostWindow(QWidget* parent)
    : UxFramelessWidget(parent, TitleBarButtons)
{
    // The roots are collected each time the lambda runs: the four title-bar areas left to right,
    // the title-bar buttons, then the central widget.
    focusController = new TarsilonFocusOrderController(this, [this] {
        QList<QWidget*> roots{getFarLeftTitleBarWidget(), getLeftTitleBarWidget(), getCenterTitleBarWidget(),
                              getRightTitleBarWidget()};
        for (int type : {FullScreenButton, MinimizeButton, MaximizeButton, CloseButton})
            roots << getTitleBarButton(type);
        roots << getCentralWidget();
        return roots;
    });
}

TarsilonHostWindow::~TarsilonHostWindow() = default;

void TarsilonHostWindow::closeEvent(QCloseEvent* event)
{
    if (MainChromeShutdown::isShutdownRequested()) {
        UxFramelessWidget::closeEvent(event);
        return;
    }
    const QString name = DirAtlas::getProductDisplayName();
    const int count = TarsilonVespiraDownloadQuery::getActiveDownloadCount();
    const QString message =
        count > 0 ? tr("%n Vespira download(s) are active. Quitting will pause transfers so they can resume next time. "
                       "Downloads being verified or saved must finish before quitting.",
                       "", count)
                  : tr("The current scene will be closed.");

    // Dialogs live on the heap: a shutdown request may close (and delete) this window while one is open.
    QPointer<TarsilonHostWindow> self(this);
    // Each dialog is parented to this window, so if the window is deleted while the dialog runs,
    // the dialog goes with it and the QPointer turns null; delete on null does nothing.
    auto run = [&](const QString& title, const QString& text, const QList<QPair<QString, int>>& buttons,
                   const QList<int>& roles, int defaultButton) {
        QPointer<UxMessageDialog> dialog = new UxMessageDialog(title, text, QString(), QMessageBox::NoButton,
                                                               QMessageBox::NoButton, this, UxMessageSizeWide);
        dialog->setWindowTitle(name);
        // buttons and roles are parallel lists and must have the same length.
        for (int i = 0; i < buttons.size(); ++i)
            dialog->addCustomButton(buttons.at(i).first, buttons.at(i).second, roles.at(i));
        dialog->setDefaultButton(defaultButton);
        const int answer = tarsilonExecDialog(*dialog);
        delete dialog.data();
        return answer;
    };

    QList<QPair<QString, int>> buttons;
    QList<int> roles;
    if (count > 0) {
        buttons << qMakePair(tr("View Downloads"), int(QuitViewDownloads));
        roles << 1000;
    }
    buttons << qMakePair(tr("Cancel"), int(QuitCancel)) << qMakePair(tr("Quit"), int(QuitConfirm));
    roles << 1100 << 1200;
    // The default button is Cancel when downloads are active and Quit otherwise.
    const int result = run(tr("Quit %1?").arg(name), message, buttons, roles, count > 0 ? QuitCancel : QuitConfirm);
    // The window may be gone once the dialog returns; neither the event nor any member is touched
    // then.
    if (!self)
        return;

    // Both View Downloads and Cancel leave the window open.
    if (result == QuitViewDownloads) {
        ZornaEventManager::sendEvent(ZornaEventType::ShowCloudDownloads);
        event->ignore();
        return;
    }
    if (result != QuitConfirm) {
        event->ignore();
        return;
    }
    if (count <= 0) {
        UxFramelessWidget::closeEvent(event);
        return;
    }
    // Asked before pausing, so a refused quit leaves every other transfer running.
    if (!TarsilonVespiraDownloadQuery::hasFinalizingDownloads()
        && ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PauseActiveCloudDownloads)) {
        UxFramelessWidget::closeEvent(event);
        return;
    }
    // Reached when a download is still finalizing or the pause request did not return true; the
    // user is told, and the window stays open.
    run(tr("Vespira Downloads Are Finishing"),
        tr("Some downloads are being verified or saved. Please quit again after they finish."),
        {qMakePair(tr("OK"), int(QuitConfirm))}, {1000}, QuitConfirm);
    if (!self)
        return;
    event->ignore();
}

// Created without a Qt parent; the host is held by QPointer, so hostWindow() returns null once
// that window is destroyed.
TarsilonWindowBase::TarsilonWindowBase(TarsilonHostWindow* hostWindow)
    : ZornaLayoutWindowBase(nullptr)
    , host(hostWindow)
{
}

TarsilonWindowBase::~TarsilonWindowBase() = default;

#include "moc_TarsilonHostWindow.cpp"
