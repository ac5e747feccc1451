#pragma once

#include "VespiraDownloadFolderCheck.h"

#include <UxWidgets/UxDialogPanel.h>

#include <QString>

#include <functional>

class QVBoxLayout;
class TarsilonInlineErrorHint;
class UxLabel;
class UxLineEdit;
class UxPushButton;

// The question before a cloud download: "Download Vespira Result" (the folder can be changed) or, when an
// incomplete local copy exists, "Replace Incomplete Local Data" (the copy's folder, no change). The folder
// is checked before the dialog shows, on every folder change and on the primary button; only a healthy
// folder enables and accepts it. GUI thread; the entry name and paths are shown as plain text.
class VespiraDownloadConfirmDialog : public UxDialogPanel
{
    Q_OBJECT
public:
    struct Setup
    {
        bool replaceMode = false;
        QString entryName;         // display name, or the id when blank
        QString existingCopyPath;  // shown in replace mode
        QString managedRootPath;   // checked in replace mode
        QString configuredRoot;    // the download root setting as stored
        QString defaultRoot;       // used when the setting is empty
        qint64 fileSize = 0;
        ResourceCenterVespira::DownloadFolderCheck check;
        // The normalised form of a chosen folder (empty refuses it).
        std::function<QString(const QString& chosen)> normalizeFolder;
    };

    explicit VespiraDownloadConfirmDialog(Setup setup, QWidget* parent = nullptr);

    // Runs the folder check and updates the hint and the primary button; answers the health status.
    int runFolderCheck();
    // Applies a folder as if chosen with "Change Folder..." (the chooser's answer).
    void applyChosenFolder(const QString& chosen);
    QString chosenFolder() const { return m_chosenFolder; }
    QString folderUnderTest() const;
    bool isReplaceMode() const { return m_setup.replaceMode; }

    UxLineEdit* folderEdit() const { return m_folderEdit; }
    UxPushButton* changeFolderButton() const { return m_changeButton; }
    TarsilonInlineErrorHint* hint() const { return m_hint; }
    UxLabel* messageLabel() const { return m_message; }

private:
    void changeFolder();
    void updateGeometryForContent();

    Setup m_setup;
    QString m_chosenFolder;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    UxLabel* m_message = nullptr;
    UxLabel* m_help = nullptr;
    UxLineEdit* m_folderEdit = nullptr;
    UxPushButton* m_changeButton = nullptr;
    TarsilonInlineErrorHint* m_hint = nullptr;
    int m_width = 520;
};
