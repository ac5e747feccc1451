/*
 * Builds the updater's dialogs and drives them from UpgradeManager signals. CheckUpdateDialog and
 * NewVersionAvailableDialog each own a DownloadProgressDialog that they show modally when the
 * status becomes Downloading. They fill in release notes on UpdateAvailable and run a loop of
 * message boxes on InstallPrompt, and user choices leave through the callbacks in m_choices. Every
 * message box goes through ask and every modal run through runModal, both of which the test hooks
 * can replace. Each dialog builds its widgets first and calls applyDpiScale last, so every child
 * is scaled.
 */
#include <PatchAgent/UpdateDialogs.h>

#include <PatchAgent/ConstPath.h>
#include <PatchAgent/UpgradeManager.h>

#include "UpdateDialogLayout.h"
#include "UpdateDialogTesting.h"
#include "UpgradeMetaTypes.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mervik::updater {

namespace {

UpdateDialogTestHooks& hooks()
{
    // One instance for the whole process, shared by every dialog and replaced as a whole by
    // setUpdateDialogTestHooks.
    static UpdateDialogTestHooks instance;
    return instance;
}

struct BoxButton
{
    QMessageBox::StandardButton button;
    QString text;
};

// A warning box with relabelled buttons; the button chosen.
QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                std::initializer_list<BoxButton> buttons)
{
    // Starts with NoButton so that only the listed buttons appear, each relabelled with its text.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    for (const BoxButton& b : buttons)
        box.addButton(b.button)->setText(b.text);
    // A set hook answers in place of exec, and the box is never shown.
    if (hooks().answer)
        return hooks().answer(box);
    box.exec();
    return box.standardButton(box.clickedButton());
}

void runModal(QDialog* dialog)
{
    // A repeated Downloading status while the download dialog is open does not start a second
    // modal loop.
    if (dialog->isVisible())
        return;
    if (hooks().runModal)
        hooks().runModal(*dialog);
    else
        dialog->exec();
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // 80 pixels before scaling; the owning dialog's applyDpiScale scales this width later.
    b->setMinimumWidth(80);
    return b;
}

PaddedTextEdit* notesView(QWidget* parent)
{
    auto* notes = new PaddedTextEdit(parent);
    notes->setObjectName(QStringLiteral("notesView"));
    notes->setReadOnly(true);
    notes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notes->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    styleTextArea(notes);
    return notes;
}

QString releaseNotesOf(const UpgradeManager* manager)
{
    const RemotePackageInfo& remote = manager->getRemotePackageInfo();
    // Asks the manager for the notes between the installed version and the remote version; when
    // that gives empty text, the whole remark is shown.
    const QString notes = manager->extractReleaseNotes(remote.remark, manager->config().productInfo().getVersion(),
                                                       remote.version);
    return notes.isEmpty() ? remote.remark : notes;
}

void withoutHelpButton(QDialog* dialog)
{
    // Clears only the context help hint and keeps every other window flag.
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

} // namespace

void setUpdateDialogTestHooks(UpdateDialogTestHooks testHooks)
{
    hooks() = std::move(testHooks);
}

// ---- small widgets

PaddedTextEdit::PaddedTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
    // Leaves 6 pixels on each side between the frame and the text.
    setViewportMargins(6, 6, 6, 6);
}

PaddingDelegate::PaddingDelegate(int padding, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_padding(padding)
{
}

void PaddingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    // Fills the copy with the text, icon and state of `index` before drawing.
    initStyleOption(&opt, index);
    // Moving only the left edge shifts the item's text and background right by m_padding, while
    // the right edge stays.
    opt.rect.setLeft(opt.rect.left() + m_padding);
    // Falls back to the application style when the option names no widget.
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
}

// ---- DownloadProgressDialog

DownloadProgressDialog::DownloadProgressDialog(UpgradeManager* manager, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
{
    // Registers the upgrade types so that they can travel through queued signal connections.
    registerUpgradeMetaTypes();
    setWindowTitle(tr("Update"));
    withoutHelpButton(this);
    // This size is scaled by applyDpiScale below and becomes the fixed size unless the layout
    // needs more.
    resize(400, 126);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_statusLabel = new QLabel(tr("Downloading..."), this);
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    m_sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_statusLabel);
    row->addWidget(m_sizeLabel);
    layout->addLayout(row);
    layout->addSpacing(10);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(16);
    styleProgressBar(m_progressBar);
    layout->addWidget(m_progressBar);
    layout->addSpacing(20);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancelButton = button(tr("Cancel"), this);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    // Called after every child exists, so all of them are scaled.
    applyDpiScale(this, true);
    connect(m_cancelButton, &QPushButton::clicked, this, &DownloadProgressDialog::onCancelClicked);
    // Without a manager, the dialog shows only zero progress and the Cancel button.
    if (m_manager) {
        connect(m_manager, &UpgradeManager::downloadedSizeChanged, this, &DownloadProgressDialog::onDownloadedSizeChanged);
        connect(m_manager, &UpgradeManager::statusChanged, this, &DownloadProgressDialog::onStatusChanged);
    }
}

// Example: 500 gives "500B", 1536 gives "1.5K", 5242880 gives "5.0M", and 3221225472 gives "3.0G".
QString DownloadProgressDialog::formatFileSize(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (bytes >= kGiB)
        return QStringLiteral("%1G").arg(double(bytes) / double(kGiB), 0, 'f', 1);
    if (bytes >= kMiB)
        return QStringLiteral("%1M").arg(double(bytes) / double(kMiB), 0, 'f', 1);
    if (bytes < kKiB)
        return QStringLiteral("%1B").arg(bytes);
    return QStringLiteral("%1K").arg(double(bytes) / double(kKiB), 0, 'f', 1);
}

void DownloadProgressDialog::updateDownloadSize(qint64 downloaded, qint64 total)
{
    // An unknown or zero total leaves the bar and label as they are, which also avoids division by
    // zero.
    if (total <= 0)
        return;
    // Integer percent: 512 of 2048 bytes sets the bar to 25.
    m_progressBar->setValue(int(downloaded * 100 / total));
    m_sizeLabel->setText(QStringLiteral("%1 / %2").arg(formatFileSize(downloaded), formatFileSize(total)));
}

void DownloadProgressDialog::onDownloadCompleted()
{
    accept();
}

void DownloadProgressDialog::closeEvent(QCloseEvent* event)
{
    // Closing through the window's close button reports a cancel, just as the Cancel button does.
    emit cancelled();
    QDialog::closeEvent(event);
}

void DownloadProgressDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each showing starts again from 0 of the remote package's fileSize.
    updateDownloadSize(0, m_manager ? m_manager->getRemotePackageInfo().fileSize : 0);
}

void DownloadProgressDialog::onCancelClicked()
{
    emit cancelled();
    reject();
}

void DownloadProgressDialog::onDownloadedSizeChanged(qint64) {}
void DownloadProgressDialog::onStatusChanged() {}

// ---- CheckUpdateDialog

CheckUpdateDialog::CheckUpdateDialog(UpgradeManager* manager, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
{
    registerUpgradeMetaTypes();
    // A child of this dialog, so it is destroyed with it.
    m_downloadDialog = new DownloadProgressDialog(manager, this);
    buildUi();
    // updateUI dereferences m_manager, so the manager must not be null. It runs before the toggled
    // connection below, so setting the box's initial state does not call autoCheckChanged.
    updateUI();
    applyDpiScale(this, true);
    connect(m_updateButton, &QPushButton::clicked, this, &CheckUpdateDialog::onUpdateClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &CheckUpdateDialog::onCancelClicked);
    // Queued, so onStatusChanged and the modal loops it starts run from the event loop after the
    // manager's emit has returned.
    connect(m_manager, &UpgradeManager::statusChanged, this, &CheckUpdateDialog::onStatusChanged, Qt::QueuedConnection);
    connect(m_manager, &UpgradeManager::errorOccurred, this, &CheckUpdateDialog::onErrorOccurred);
    connect(m_autoCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (m_choices.autoCheckChanged)
            m_choices.autoCheckChanged(on);
    });
}

void CheckUpdateDialog::buildUi()
{
    setWindowTitle(tr("Check for updates"));
    withoutHelpButton(this);
    resize(600, 482);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(new QLabel(tr("Updates available:"), this));

    m_frame = new QFrame(this);
    auto* frameLayout = new QVBoxLayout(m_frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    // One row, three columns; updateUI creates the items that onStatusChanged later edits.
    m_table = new QTableWidget(1, 3, m_frame);
    m_table->setObjectName(QStringLiteral("table"));
    m_table->setHorizontalHeaderLabels({tr("Product name"), tr("Version"), tr("Installed version")});
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionsClickable(false);
    header->setFixedHeight(scaleByDpi(40, this));
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(scaleByDpi(40, this));
    m_table->setSortingEnabled(false);
    m_table->setItemDelegate(new PaddingDelegate(16, m_table));
    // With a 40-pixel header and 40-pixel rows, this height shows exactly one row.
    m_table->setFixedHeight(header->height() + m_table->verticalHeader()->defaultSectionSize());
    styleTableView(m_table);
    frameLayout->addWidget(m_table);
    styleDialogFrame(m_frame);
    layout->addWidget(m_frame);

    layout->addWidget(new QLabel(tr("Release notes:"), this));
    m_notes = notesView(this);
    m_notes->setPlainText(tr("Checking for updates..."));
    m_notes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_notes, 1);

    m_autoCheck = new QCheckBox(tr("Check for updates on startup"), this);
    layout->addWidget(m_autoCheck);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_updateButton = button(tr("Update"), this);
    // Stays disabled until the status becomes UpdateAvailable.
    m_updateButton->setEnabled(false);
    m_cancelButton = button(tr("Cancel"), this);
    m_cancelButton->setDefault(true);
    buttons->addWidget(m_updateButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
}

void CheckUpdateDialog::updateUI()
{
    // A copy of the configuration, read once for all three fields.
    const UpgradeConfig config = m_manager->config();
    m_autoCheck->setChecked(config.autoCheckUpdate());
    auto item = [](const QString& text) {
        auto* i = new QTableWidgetItem(text);
        i->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return i;
    };
    // The items must exist before any status arrives, because onStatusChanged edits item(0,1) and
    // item(0,2) directly.
    m_table->setItem(0, 0, item(config.productInfo().getProductName()));
    m_table->setItem(0, 1, item(m_manager->getRemotePackageInfo().version));
    m_table->setItem(0, 2, item(config.productInfo().getVersion()));
}

void CheckUpdateDialog::adjustTableHeight(QTableWidget* table, int rowCount)
{
    if (!table || rowCount <= 0)
        return;
    // A 40-pixel header and 3 rows of 40 pixels give 160.
    table->setFixedHeight(table->horizontalHeader()->height()
                          + rowCount * table->verticalHeader()->defaultSectionSize());
}

void CheckUpdateDialog::onStatusChanged(const UpgradeStatus& status)
{
    // Enabled only for UpdateAvailable, so every other status, Downloading included, disables it.
    m_updateButton->setEnabled(status.status() == UpgradeStatus::UpdateAvailable);
    const QString installed = m_manager->config().productInfo().getVersion();
    switch (status.status()) {
    case UpgradeStatus::Checking:
        m_table->item(0, 2)->setText(installed);
        m_notes->setPlainText(tr("Checking for updates..."));
        break;
    case UpgradeStatus::UpdateAvailable:
        m_table->item(0, 1)->setText(m_manager->getRemotePackageInfo().version);
        m_notes->setHtml(releaseNotesOf(m_manager));
        break;
    case UpgradeStatus::UpdateNotAvailable:
        // No newer version exists, so the available column shows the installed version.
        m_table->item(0, 1)->setText(installed);
        m_notes->setPlainText(tr("You are using the latest version"));
        break;
    case UpgradeStatus::Downloading:
        // Without a test hook this blocks in exec until the download dialog closes.
        runModal(m_downloadDialog);
        break;
    case UpgradeStatus::InstallPrompt:
        showInstallPrompt();
        break;
    default:
        break;
    }
}

void CheckUpdateDialog::showInstallPrompt()
{
    // Repeats until the user answers Yes to either question; No to both starts again from the
    // first question. Neither answer changes this dialog.
    for (;;) {
        if (ask(this, tr("Update"), tr("Update and restart software now?"),
                {{QMessageBox::Yes, tr("Accept")}, {QMessageBox::No, tr("Cancel")}}) == QMessageBox::Yes)
            return;
        if (ask(this, tr("Cancel update"), tr("Cancel the update now?"),
                {{QMessageBox::Yes, tr("Accept")}, {QMessageBox::No, tr("Cancel")}}) == QMessageBox::Yes)
            return;
    }
}

void CheckUpdateDialog::onErrorOccurred(const UpgradeError& error)
{
    // Shown whether or not this dialog is visible.
    ask(this, tr("Error"), UpgradeError::errorCodeDescription(error.getErrorCode()), {{QMessageBox::Ok, tr("OK")}});
}

void CheckUpdateDialog::onUpdateClicked()
{
    // Only disables the button.
    m_updateButton->setEnabled(false);
}

void CheckUpdateDialog::onCancelClicked()
{
    close();
}

void CheckUpdateDialog::closeEvent(QCloseEvent* event)
{
    // Also runs for the Cancel button, since onCancelClicked uses close().
    m_manager->stopCloudServiceRequest();
    QDialog::closeEvent(event);
}

void CheckUpdateDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}

// ---- NewVersionAvailableDialog

NewVersionAvailableDialog::NewVersionAvailableDialog(UpgradeManager* manager, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
{
    registerUpgradeMetaTypes();
    m_downloadDialog = new DownloadProgressDialog(manager, this);
    setWindowTitle(tr("New version available"));
    withoutHelpButton(this);
    resize(600, 338);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(12, 12, 12, 12);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedSize(12, 12);
    // The icon is Dialog/NewVersionAvailable.svg under the global icon folder, drawn at 12x12.
    const QString iconPath = ConstPath::getIconPathOfGlobal() + QDir::separator() + QStringLiteral("Dialog")
                             + QDir::separator() + QStringLiteral("NewVersionAvailable.svg");
    icon->setPixmap(QIcon(iconPath).pixmap(12, 12));
    head->addWidget(icon);
    head->addWidget(new QLabel(tr("A new version of the software is available."), this));
    head->addStretch();
    layout->addLayout(head);

    m_notes = notesView(this);
    // The notes stay empty until the status becomes UpdateAvailable.
    m_notes->setMinimumHeight(150);
    layout->addWidget(m_notes);
    m_question = new QLabel(tr("Would you like to update now?"), this);
    layout->addWidget(m_question);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_updateButton = button(tr("Update"), this);
    m_updateButton->setDefault(true);
    m_ignoreButton = button(tr("Ignore"), this);
    m_cancelButton = button(tr("Cancel"), this);
    buttons->addWidget(m_updateButton);
    buttons->addWidget(m_ignoreButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    applyDpiScale(this, true);
    connect(m_updateButton, &QPushButton::clicked, this, &NewVersionAvailableDialog::onUpdateClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &NewVersionAvailableDialog::onCancelClicked);
    connect(m_ignoreButton, &QPushButton::clicked, this, &NewVersionAvailableDialog::onIgnoreClicked);
    // Queued, so status handling and the modal loops it opens run after the manager's emit has
    // returned.
    connect(m_manager, &UpgradeManager::statusChanged, this, &NewVersionAvailableDialog::onStatusChanged,
            Qt::QueuedConnection);
    connect(m_manager, &UpgradeManager::errorOccurred, this, &NewVersionAvailableDialog::onErrorOccurred);
}

void NewVersionAvailableDialog::onStatusChanged(const UpgradeStatus& status)
{
    // Enabled only for UpdateAvailable, as in CheckUpdateDialog.
    m_updateButton->setEnabled(status.status() == UpgradeStatus::UpdateAvailable);
    switch (status.status()) {
    case UpgradeStatus::UpdateAvailable: m_notes->setHtml(releaseNotesOf(m_manager)); break;
    // Without a test hook this blocks until the download dialog closes.
    case UpgradeStatus::Downloading: runModal(m_downloadDialog); break;
    case UpgradeStatus::InstallPrompt: showInstallPrompt(); break;
    default: break;
    }
}

void NewVersionAvailableDialog::showInstallPrompt()
{
    for (;;) {
        if (ask(this, tr("Update"), tr("Update and restart software now?"),
                {{QMessageBox::Yes, tr("Accept")}, {QMessageBox::No, tr("Cancel")}}) == QMessageBox::Yes) {
            accept();
            const auto save = ask(this, tr("Confirm"), tr("Save the project?"),
                                  {{QMessageBox::Yes, tr("Save")}, {QMessageBox::No, tr("Don't save")},
                                   {QMessageBox::Cancel, tr("Cancel")}});
            // Save or Don't save ends the prompt with the dialog accepted; Cancel, or any other
            // answer, goes back to the first question.
            if (save == QMessageBox::Yes || save == QMessageBox::No) {
                accept();
                return;
            }
            continue;
        }
        // Declining the update and then confirming the cancel leaves without accepting.
        if (ask(this, tr("Cancel update"), tr("Cancel the update now?"),
                {{QMessageBox::Yes, tr("Accept")}, {QMessageBox::No, tr("Cancel")}}) == QMessageBox::Yes)
            return;
    }
}

void NewVersionAvailableDialog::onErrorOccurred(const UpgradeError& error)
{
    // Errors reported while the dialog is hidden show no box.
    if (!isVisible())
        return;
    ask(this, tr("Error"), UpgradeError::errorCodeDescription(error.getErrorCode()), {{QMessageBox::Ok, tr("Accept")}});
}

void NewVersionAvailableDialog::onUpdateClicked()
{
    m_updateButton->setEnabled(false);
}

void NewVersionAvailableDialog::onCancelClicked()
{
    close();
}

void NewVersionAvailableDialog::onIgnoreClicked()
{
    // Reports the remote version as ignored, when a callback is set, before closing.
    if (m_choices.versionIgnored)
        m_choices.versionIgnored(m_manager->getRemotePackageInfo().version);
    close();
}

void NewVersionAvailableDialog::closeEvent(QCloseEvent* event)
{
    // Also reached through Cancel and Ignore, because both call close().
    m_manager->stopCloudServiceRequest();
    QDialog::closeEvent(event);
}

} // namespace mervik::updater

#include "PatchAgent/moc_UpdateDialogs.cpp"
