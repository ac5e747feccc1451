#pragma once

#include <QMessageBox>

#include <functional>

class QDialog;

namespace mervik::updater {

// Test hooks of the update dialogs, inert unless set: `answer` replaces QMessageBox::exec and returns
// the button "clicked"; `runModal` replaces QDialog::exec of the download dialog.
struct UpdateDialogTestHooks
{
    std::function<QMessageBox::StandardButton(QMessageBox& box)> answer;
    std::function<void(QDialog& dialog)> runModal;
};
void setUpdateDialogTestHooks(UpdateDialogTestHooks hooks);

} // namespace mervik::updater
