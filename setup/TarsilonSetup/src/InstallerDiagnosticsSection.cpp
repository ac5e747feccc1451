// The Completion page's error details and its diagnostic package section: where the evidence lies, how to
// show it and how to export a package of it.
#include <TarsilonSetup/BackendLogScans.h>
#include <TarsilonSetup/InstallerWidgets.h>
#include <TarsilonSetup/InstallerWizard.h>

#include "SetupText.h"

#include <os/DesktopOpener.h>
#include <os/KnownFolders.h>

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxWrapLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxPushButton.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Current UTC time as ISO 8601 text with milliseconds; exportDiagnosticPackage stamps the start
// and end of a capture with it.
QString utcStamp()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// An empty path counts as no folder; this decides which starting folder the export dialog gets.
bool existingFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

// Opens the folder that contains path, not path itself: the path is made absolute and cleaned,
// then its parent directory goes to the desktop opener, so "C:/out/pkg" opens "C:/out". done gets
// only the opener's opened flag, through its callback.
void revealInExplorer(const QString& path, QObject* context, std::function<void(bool opened)> done)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    tarsilon::os::DesktopOpener::openLocalPath(info.absolutePath(), context,
                                               [done = std::move(done)](const auto& result) { done(result.opened); });
}

void InstallerWizard::addErrorDetailsHeading(const QString& text)
{
    // A heading is added only when the area has a vertical layout and text is non-empty; the 24 px
    // gap goes only between items, so the first heading sits at the top.
    QVBoxLayout* layout = errorDetailsArea() ? qobject_cast<QVBoxLayout*>(errorDetailsArea()->layout()) : nullptr;
    if (!layout || text.isEmpty())
        return;
    if (layout->count() > 0)
        layout->addSpacing(24);
    auto* label = new UxLabel(text, errorDetailsArea());
    label->setTextStyle(3);
    layout->addWidget(label);
}

void InstallerWizard::addErrorDetailsList(const QString& heading, const QStringList& lines)
{
    // An empty list adds nothing, not even its heading, so a source with no lines leaves no trace.
    QVBoxLayout* layout = errorDetailsArea() ? qobject_cast<QVBoxLayout*>(errorDetailsArea()->layout()) : nullptr;
    if (!layout || lines.isEmpty())
        return;
    addErrorDetailsHeading(heading);
    // Each line becomes its own selectable wrapping label in a container indented 16 px, so log
    // lines and paths can be copied.
    auto* list = new QWidget(errorDetailsArea());
    QVBoxLayout* listLayout = InstallerUi::makeVerticalLayout(list, 4);
    listLayout->setContentsMargins(16, 0, 0, 0);
    for (const QString& line : lines) {
        auto* label = new UxWrapLabel(line, list);   // paths among them wrap inside a run longer than a line
        label->setTextStyle(1);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        listLayout->addWidget(label);
    }
    layout->addWidget(list);
}

void InstallerWizard::buildErrorDetails()
{
    QWidget* area = errorDetailsArea();
    QVBoxLayout* layout = area ? qobject_cast<QVBoxLayout*>(area->layout()) : nullptr;
    if (!layout)
        return;
    // The progress details and both log excerpts are gathered first; the summary heading appears
    // only if at least one of them has content.
    const QStringList backendLines = backendLogExcerpt(m_backendLogPath, 5);
    const QStringList installerLines = backendLogExcerpt(m_frontendLogPath, 3);
    if (!m_progressFailureDetails.isEmpty() || !backendLines.isEmpty() || !installerLines.isEmpty()) {
        addErrorDetailsHeading(tx("可能原因摘要"));
        addErrorDetailsList(tx("进度事件"), m_progressFailureDetails);
        addErrorDetailsList(tx("安装过程日志"), backendLines);
        addErrorDetailsList(tx("安装器日志"), installerLines);
    }
    // Everything placed in the layout so far, including items there before this call, is moved
    // into one content widget, which then goes inside a single InstallerDetails titled Error
    // Details.
    if (layout->count() > 0) {
        auto* content = new QWidget(area);
        QVBoxLayout* contentLayout = InstallerUi::makeVerticalLayout(content, 8);
        // takeAt(0) until it returns null empties the layout front to back and keeps the order.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->setParent(content);
                contentLayout->addWidget(widget);
                // addWidget made a new layout item for the widget, so the old wrapper is deleted;
                // spacing and other non-widget items are handed over whole and are not deleted.
                delete item;
            } else {
                contentLayout->addItem(item);
            }
        }
        // The loop emptied the layout, so this details widget becomes its only item.
        auto* details = new InstallerDetails(tx("Error Details"), content, this, "installer_error_details", area);
        details->setObjectName(QStringLiteral("installer_error_details"));
        layout->addWidget(details);
    }
    // The diagnostics section goes into its own area, so the visibility check below counts only
    // the error details layout.
    buildDiagnosticsSection();
    area->setVisible(layout->count() > 0);
}

void InstallerWizard::buildDiagnosticsSection()
{
    QWidget* area = diagnosticsArea();
    QVBoxLayout* layout = area ? qobject_cast<QVBoxLayout*>(area->layout()) : nullptr;
    // Without a diagnostics directory there is nothing to show or export, so no section is built.
    if (!layout || m_diagnosticsDirectory.isEmpty())
        return;
    auto* section = new QWidget(area);
    section->setObjectName(QStringLiteral("diagnostic_package"));
    QVBoxLayout* box = InstallerUi::makeVerticalLayout(section, 0);
    auto* heading = new UxLabel(tx("Diagnostic Package"), section);
    heading->setTextStyle(3);
    heading->setObjectName(QStringLiteral("installer_group_title"));
    box->addWidget(heading);
    box->addSpacing(8);
    auto* description =
        new UxLabel(tx("If you need help, export the diagnostic package and send it to technical support."), section);
    description->setWordWrap(true);
    InstallerUi::applySupportingStyle(description);
    box->addWidget(description);
    box->addSpacing(8);

    // The path prefers a finished export, then a partial export, then the diagnostics directory;
    // after a failed export with partial path P, both the field and Show in Folder use P.
    const QString shown = !m_diagnosticExportPath.isEmpty()          ? m_diagnosticExportPath
                          : !m_diagnosticPartialExportPath.isEmpty() ? m_diagnosticPartialExportPath
                                                                     : m_diagnosticsDirectory;
    auto* path = new UxLineEdit(section);
    path->setObjectName(QStringLiteral("DiagnosticPackagePath"));
    path->setReadOnly(true);
    path->setClearButtonVisible(false);
    path->setText(QDir::toNativeSeparators(shown));
    // Puts the cursor at 0 so a long path is shown from its start.
    path->setCursorPosition(0);
    box->addWidget(path);
    box->addSpacing(12);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* showButton = new UxPushButton(tx("Show in Folder"), section);
    showButton->setObjectName(QStringLiteral("DiagnosticShowInFolderButton"));
    // shown is captured by value when the section is built, so the button keeps using that path
    // until the section is built again.
    connect(showButton, &QPushButton::clicked, this, [this, shown] { showDiagnosticFolder(shown); });
    auto* exportButton = new UxPushButton(tx("Export Diagnostic Package"), section);
    exportButton->setObjectName(QStringLiteral("DiagnosticExportButton"));
    connect(exportButton, &QPushButton::clicked, this, &InstallerWizard::chooseAndExportDiagnosticPackage);
    row->addWidget(showButton);
    row->addWidget(exportButton);
    row->addStretch(1);
    box->addLayout(row);

    // A success message, replaced by the partial-export message when a partial path exists, then a
    // note about a failed reveal on a new line.
    QString text;
    if (!m_diagnosticExportPath.isEmpty())
        text = tx("Diagnostic package saved to %1. Please send this folder to technical support.")
                   .arg(QDir::toNativeSeparators(m_diagnosticExportPath));
    if (!m_diagnosticPartialExportPath.isEmpty())
        text = tx("Diagnostic export did not complete. Saved files are available at %1.")
                   .arg(QDir::toNativeSeparators(m_diagnosticPartialExportPath));
    if (!m_diagnosticRevealError.isEmpty())
        text += QLatin1Char('\n')
                + tx("The diagnostic package was exported, but could not be shown in the file manager. Use Show in "
                     "Folder to try again.");
    // A newline goes in only when text already has content, so the first line has no leading
    // break.
    auto addLine = [&text](const QString& line) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += line;
    };
    // The capture-error line is left out when a partial export exists, whose message already
    // reports the failure.
    if (!m_diagnosticError.isEmpty() && m_diagnosticPartialExportPath.isEmpty())
        addLine(tx("Some diagnostic data could not be saved. Please contact technical support."));
    if (!m_diagnosticMissingItems.isEmpty())
        addLine(tx("Some records are unavailable; the package manifest lists the missing items."));
    // The result label exists only when at least one line was produced.
    if (!text.isEmpty()) {
        box->addSpacing(12);
        auto* result = new UxWrapLabel(text, section);
        result->setObjectName(QStringLiteral("DiagnosticResultLabel"));
        result->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->addWidget(result);
    }
    layout->addWidget(section);
    area->show();
}

void InstallerWizard::showDiagnosticFolder(const QString& path)
{
    // A folder that is missing or that the opener cannot open gives the same dialog naming path.
    const auto cannotOpen = [this, path] {
        UxMessageDialog::showMessageDialog(window(), tx("Diagnostic Package"),
                                           tx("Cannot open diagnostic folder: %1").arg(wrappableDisplayPath(path)),
                                           QString(), QMessageBox::Ok, QMessageBox::Ok);
    };
    if (!QFileInfo(path).isDir()) {
        cannotOpen();
        return;
    }
    revealInExplorer(path, this, [this, cannotOpen](bool opened) {
        if (!opened) {
            cannotOpen();
            return;
        }
        // A successful open clears an earlier reveal failure; buildResultSection then runs on a
        // zero-delay timer, not inside the opener's callback, so the failure note goes away.
        if (!m_diagnosticRevealError.isEmpty()) {
            m_diagnosticRevealError.clear();
            QTimer::singleShot(0, this, [this] { buildResultSection(); });
        }
    });
}

void InstallerWizard::chooseAndExportDiagnosticPackage()
{
    // Starting folder: the last folder of a successful export, else the desktop, else Documents.
    QString start = m_lastDiagnosticExportFolder;
    if (!existingFolder(start)) {
        start = tarsilon::os::KnownFolders::desktop();
        if (!existingFolder(start))
            start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    const QString chosen = QFileDialog::getExistingDirectory(
        window(), tx("Choose Where to Save the Diagnostic Package"), start, QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string and leaves all export state unchanged.
    if (chosen.isEmpty())
        return;
    // An empty result means failure, and the error and partial path set by exportDiagnosticPackage
    // describe it.
    m_diagnosticExportPath = exportDiagnosticPackage(chosen);
    if (!m_diagnosticExportPath.isEmpty()) {
        m_lastDiagnosticExportFolder = chosen;
        appendFrontendLog(QStringLiteral("Diagnostic reveal requested: %1").arg(m_diagnosticExportPath));
        const QString exported = m_diagnosticExportPath;
        // exported is captured so a late reveal answer for an earlier export is ignored once a
        // newer export has replaced m_diagnosticExportPath.
        revealInExplorer(exported, this, [this, exported](bool opened) {
            // A later export has its own reveal.
            if (opened || m_diagnosticExportPath != exported)
                return;
            // A failed reveal is recorded, the section is rebuilt on the next event-loop pass to
            // show the note, and a dialog tells the user at once.
            m_diagnosticRevealError = QStringLiteral("Shell reveal failed");
            appendFrontendLog(QStringLiteral("Diagnostic export succeeded; reveal failed: %1").arg(exported));
            QTimer::singleShot(0, this, [this] { buildResultSection(); });
            UxMessageDialog::showMessageDialog(window(), tx("Diagnostic Package"),
                                               tx("The diagnostic package was exported, but could not be shown in the "
                                                  "file manager. Use Show in Folder to try again."),
                                               QString(), QMessageBox::Ok, QMessageBox::Ok);
        });
    }
    // The section is rebuilt after every chosen folder, whether the export succeeded or failed.
    QTimer::singleShot(0, this, [this] { buildResultSection(); });
}

QString InstallerWizard::exportDiagnosticPackage(const QString& chosenFolder)
{
    // Results of an earlier export are cleared first, so a failure is never shown beside an old
    // success path.
    m_diagnosticExportPath.clear();
    m_diagnosticPartialExportPath.clear();
    m_diagnosticRevealError.clear();
    const bool attention = completionNeedsAttention();
    const auto* clearData = qobject_cast<QAbstractButton*>(m_clearUserDataCheck);
    // After a successful uninstall that cleared user data with nothing needing attention, there is
    // nothing to package: the error is set and no export runs.
    if (m_operation == InstallerOperation::Uninstall && m_operationSucceeded && !attention && clearData
        && clearData->isChecked()) {
        m_diagnosticError = tx("Application data was cleared; no diagnostic package is available.");
        return {};
    }
    // A capture runs only if the operation failed or the completion needs attention; otherwise the
    // record says only attempted=false.
    const bool attempted = !m_operationSucceeded || attention;
    QJsonObject record{{QStringLiteral("attempted"), attempted}};
    QString captureError;
    if (attempted) {
        record.insert(QStringLiteral("startedAt"), utcStamp());
        captureDiagnostics(m_operationSucceeded);
        // m_diagnosticError, read right after captureDiagnostics, is taken as the capture error,
        // with the finish time stamped after it.
        captureError = m_diagnosticError;
        record.insert(QStringLiteral("finishedAt"), utcStamp());
        if (!captureError.isEmpty()) {
            record.insert(QStringLiteral("status"), QStringLiteral("failed"));
            record.insert(QStringLiteral("failureStage"), QStringLiteral("capture"));
            record.insert(QStringLiteral("error"), captureError);
        } else {
            // status is "completed" with no missing items and "partial" otherwise.
            record.insert(QStringLiteral("status"), m_diagnosticMissingItems.isEmpty() ? QStringLiteral("completed")
                                                                                       : QStringLiteral("partial"));
        }
    }
    // exportPackage is handed m_diagnosticError and the partial-path member to fill, along with
    // the record.
    const QString path = InstallerDiagnostics::exportPackage(m_diagnosticsDirectory, chosenFolder, &m_diagnosticError,
                                                             record, &m_diagnosticPartialExportPath);
    appendFrontendLog(QStringLiteral("Diagnostic export result: output=%1 partial=%2 error=%3")
                          .arg(path, m_diagnosticPartialExportPath, m_diagnosticError));
    // After a successful export the capture error is put back, so the section still says some data
    // could not be saved.
    if (!path.isEmpty() && !captureError.isEmpty())
        m_diagnosticError = captureError;
    return path;
}
