#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <QTextEdit>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace mervik::updater {

class UpgradeManager;
class UpgradeStatus;
class UpgradeError;
class DownloadProgressDialog;

// Where the host keeps the two choices the dialogs offer: the auto-check box and Ignore. Unset
// callbacks store nothing.
struct UpdateChoiceCallbacks
{
    std::function<void(bool enabled)> autoCheckChanged;
    std::function<void(const QString& version)> versionIgnored;
};

// A text view with 6 pixels of room on every side.
class PaddedTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit PaddedTextEdit(QWidget* parent = nullptr);
};

// Draws items with their text moved right by a fixed padding.
class PaddingDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    PaddingDelegate(int padding, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_padding = 0;
};

// The progress of a package download. The caller feeds it (updateDownloadSize, onDownloadCompleted);
// it never drives the manager. Lives on the GUI thread, like all dialogs here.
class DownloadProgressDialog : public QDialog
{
    Q_OBJECT
public:
    DownloadProgressDialog(UpgradeManager* manager, QWidget* parent = nullptr);

    // "1023B", "1.0K", "1.5K", "5.0M", "1.0G".
    static QString formatFileSize(qint64 bytes);

signals:
    void cancelled();

public slots:
    // Nothing for a total of 0 or less; else the bar shows downloaded * 100 / total percent and the
    // size label "downloaded / total".
    void updateDownloadSize(qint64 downloaded, qint64 total);
    void onDownloadCompleted();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void onCancelClicked();
    void onDownloadedSizeChanged(qint64 downloaded);
    void onStatusChanged();

private:
    UpgradeManager* m_manager = nullptr; // not owned
    QLabel* m_statusLabel = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

// Check result, release notes and the Update button; follows the manager's status and errors and
// never starts a check, a download or an install itself. Closing it stops the manager's pending
// update-service requests.
class CheckUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    CheckUpdateDialog(UpgradeManager* manager, QWidget* parent = nullptr);

    void setChoiceCallbacks(UpdateChoiceCallbacks callbacks) { m_choices = std::move(callbacks); }
    // Fixes the table's height at its header plus `rowCount` rows; nothing for a null table or a count
    // below 1.
    static void adjustTableHeight(QTableWidget* table, int rowCount);

public slots:
    void onUpdateClicked();
    void onCancelClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void onStatusChanged(const mervik::updater::UpgradeStatus& status);
    void onErrorOccurred(const mervik::updater::UpgradeError& error);

private:
    void buildUi();
    void updateUI();
    void showInstallPrompt();

    UpgradeManager* m_manager = nullptr; // not owned
    QFrame* m_frame = nullptr;
    QTableWidget* m_table = nullptr;
    PaddedTextEdit* m_notes = nullptr;
    QCheckBox* m_autoCheck = nullptr;
    QPushButton* m_updateButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    DownloadProgressDialog* m_downloadDialog = nullptr; // child
    UpdateChoiceCallbacks m_choices;
};

// Notice of a new version with Update, Ignore and Cancel; follows the manager like CheckUpdateDialog.
class NewVersionAvailableDialog : public QDialog
{
    Q_OBJECT
public:
    NewVersionAvailableDialog(UpgradeManager* manager, QWidget* parent = nullptr);

    void setChoiceCallbacks(UpdateChoiceCallbacks callbacks) { m_choices = std::move(callbacks); }

public slots:
    void onUpdateClicked();
    void onCancelClicked();
    void onIgnoreClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onStatusChanged(const mervik::updater::UpgradeStatus& status);
    void onErrorOccurred(const mervik::updater::UpgradeError& error);

private:
    void showInstallPrompt();

    UpgradeManager* m_manager = nullptr; // not owned
    PaddedTextEdit* m_notes = nullptr;
    QLabel* m_question = nullptr;
    QPushButton* m_updateButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_ignoreButton = nullptr;
    DownloadProgressDialog* m_downloadDialog = nullptr; // child
    UpdateChoiceCallbacks m_choices;
};

} // namespace mervik::updater
