#pragma once

#include <TarsilonStartupIssue.h>

#include <UxWidgets/UxDialogPanel.h>
#include <UxWidgets/UxMessageDialog.h>

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

class QVBoxLayout;
class UxPushButton;
class UxScrollArea;

// The dialogs of the Download Center and the cloud page. Modal, GUI thread, deleted by their creator.
// Every text they show from outside (folder names and paths, messages) is plain text.

// Asks whether the items that block a result folder may be moved to a backup folder before the results
// are rebuilt from the downloaded archive. exec() answers 1 for "Repair and Retry".
class VespiraMaterializationRepairDialog : public UxMessageDialog
{
    Q_OBJECT
public:
    VespiraMaterializationRepairDialog(const QJsonObject& plan, QWidget* parent = nullptr);

    QJsonObject plan() const { return m_plan; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QJsonObject m_plan;
    UxPushButton* m_cancel = nullptr;
    UxPushButton* m_repair = nullptr;
};

// Lists the result folders a deletion removes, each with a button that copies its path. The caller adds
// its buttons, calls adjustToAvailableHeight and runs it. Too many folders for the screen scroll inside the
// dialog; on a very low screen the whole content scrolls instead.
class DownloadDeletionConfirmationDialog : public UxDialogPanel
{
    Q_OBJECT
public:
    using Folder = QPair<QString, QString>; // display name, path

    DownloadDeletionConfirmationDialog(const QString& title, const QString& message, const QString& detail,
                                       const QString& note, const QList<Folder>& folders, QWidget* parent = nullptr);

    void adjustToAvailableHeight();

    int fixedContentHeight() const { return m_fixedContentHeight; }
    int listHeight() const { return m_listHeight; }
    int textWidth() const { return m_textWidth; }
    // True once the whole content scrolls (the low-screen fallback).
    bool contentScrolls() const { return m_contentScrolls; }
    // Height of everything around the content (title bar, footer), known after adjustToAvailableHeight.
    int chromeHeight() const { return m_chrome; }
    QWidget* contentWidget() const { return m_content; }
    QWidget* listWidget() const { return m_list; }
    // The screen size that the sizing rules read; tests pass a small screen.
    static void setAvailableScreenSizeForTesting(const QSize& size);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyHeight();
    class UxLabel* addLabel(const QString& text, int textStyle, QLayout* layout);
    QSize availableScreenSize() const;

    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    UxScrollArea* m_listScroll = nullptr;
    QWidget* m_list = nullptr;
    int m_fixedContentHeight = 32;
    int m_listHeight = 0;
    int m_textWidth = 1;
    bool m_contentScrolls = false;
    int m_chrome = 0;
    bool m_adjusted = false;
};

// The main window for the cloud dialogs (GetMainWindowWidget), else `fallback`'s window.
QWidget* vespiraDialogParent(QWidget* fallback);

// Shows a start-up problem of the download storage: logs it, offers it to the host's start-up dialog
// (PresentStartupIssue) and, when no handler takes it, shows it in a message dialog of its own.
void presentDownloadStartupIssue(QWidget* parent, const TarsilonStartupIssue& issue);
