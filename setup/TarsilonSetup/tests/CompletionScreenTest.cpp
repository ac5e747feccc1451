// The Completion page as drawn after real stand-in installs, and its diagnostic package section.
#include "BackendPackage.h"
#include "CompletionFixture.h"
#include "WizardFixture.h"

#include <TarsilonSetup/UserDataSteps.h>

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxPushButton.h>

#include <ModalAnswer.h>
#include <QtPrinters.h>
#include <StandInOpener.h>
#include <TestFiles.h>
#include <WidgetOnScreen.h>

#include <QCoreApplication>
#include <functional>
#include <QApplication>
#include <QPointer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <gtest/gtest.h>

using namespace tarsilon::test;

namespace {

// Each test gets a fresh temporary folder with the shipped manifest under package. SetUp prepares
// the wizard test environment before writing it, and TearDown clears the records the fixture
// keeps.
class CompletionScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
        manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("1.0.0"));
    }
    void TearDown() override { wizardfixture::clearRecords(); }

    // Installs "core" with the stand-in under `fault` and waits for the Completion page.
    // `shortcut`: the wizard expects a desktop shortcut the backend was not asked for, so that it cannot be
    // verified.
    std::unique_ptr<InstallerWizard> standInInstall(const QString& package, const QString& target, const char* fault,
                                                    bool shortcut = false)
    {
        // Both program files exist in the target before the backend starts. `writeFile` is given
        // no content here.
        for (const char* name : {"Tarsilon", "TarsilonMaintenance"})
            EXPECT_TRUE(writeFile(target + "/" + name));
        auto wizard = completionfixture::wizard(manifest);
        wizard->setOperation(InstallerOperation::Install);
        // The backend request built below lists only "core" and takes none of these tasks, so this
        // entry only sets what the wizard expects.
        wizard->requested.tasks.insert("desktopicon", shortcut);
        wizard->findChild<QLineEdit*>("InstallDirectoryEdit")->setText(target);
        // The installed settings template the language step seeds the viewer's settings from.
        EXPECT_TRUE(writeFile(applicationSettingsTemplatePath(wizard->finishingStepContext(false)), "[Application]\n"));
        // The session directory must exist before `sessionFilePath`, `sessionDirectory` and the
        // request's file paths inside it are used.
        EXPECT_TRUE(wizard->createSessionDirectory());
        wizard->beginBackendRun(wizard->sessionFilePath("backend_install.log"));
        const QString session = wizard->sessionDirectory();
        BackendSetupRequest request =
            backendpackage::installRequest(InstallerOperation::Install, {"core"}, {}, session, target);
        request.files.backendLog = wizard->backendLogPath();
        qputenv("TARSILON_TEST_BACKEND_FAULT", fault);
        wizard->startProgressPolling(request.files.progressEvents);
        wizard->startBackend(package + "/backend/Tarsilon_BackendSetup", buildBackendSetupArguments(request), session,
                             wizard->backendLogPath());
        // The finishing phase and the progress bar's run to 100 % come after the backend's end.
        EXPECT_TRUE(waitUntil([&] {
            // All four conditions must hold together. A live runner, a finishing phase still
            // running or a pending result means the end is not fully processed, even if the page
            // has already changed.
            return wizard->backendRunner() == nullptr && !wizard->isFinishingRunning() && !wizard->isResultPending()
                   && wizard->currentPage() == InstallerWizardPage::Completion;
        }, 60000));
        // After a timed-out wait the variable is still cleared here, so a later row in a loop
        // never inherits this row's fault.
        qunsetenv("TARSILON_TEST_BACKEND_FAULT");
        return wizard;
    }

    // Shows the wizard, waits for its deferred relayouts and grabs it.
    static QImage drawn(InstallerWizard& wizard)
    {
        // A fixed 900 by 720 size gives the same layout on every run, so the rectangles from
        // `rectOf` and the saved artifacts match between runs.
        wizard.resize(900, 720);
        wizard.show();
        // `isPageRebuildPending` covers relayouts queued after show. The further 200 ms spin lets
        // remaining paint events run before the grab.
        EXPECT_TRUE(waitUntil([&] { return wizard.isVisible() && !wizard.isPageRebuildPending(); }, 10000));
        spin(200);
        return wizard.grab().toImage();
    }

    static QRect rectOf(const InstallerWizard& wizard, const QWidget* widget)
    {
        // Mapping the widget's top-left corner into wizard coordinates puts the rectangle in the
        // same space as the wizard's grab, so `inkPixels` counts exactly the pixels under that
        // widget.
        return QRect(widget->mapTo(&wizard, QPoint(0, 0)), widget->size());
    }

    QTemporaryDir dir;
    QString manifest;
};

TEST_F(CompletionScreen, SuccessWarningsAndFailureAreDrawn)
{
    const QString package = backendpackage::make(TARSILON_BACKEND_SETUP);
    struct Row
    {
        const char* kind;
        const char* fault;
        bool succeeded;
        const char* title;
    };
    // Titles are source strings passed through translate below, so the check holds whatever
    // language the test run uses.
    const Row rows[] = {
        {"success", "", true, "完成"},
        {"warnings", "", true, "Completed with Warnings"},
        {"failure", "stage=vcredist:cancelled", false, "执行失败"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const bool warnings = std::string(row.kind) == "warnings";
        // Each row installs into its own folder under screen/ named by its kind, so no row sees
        // another row's files.
        auto wizard = standInInstall(package, tempRoot() + "/screen/" + row.kind, row.fault, warnings);
        EXPECT_EQ(wizard->operationSucceeded(), row.succeeded);
        EXPECT_EQ(wizard->completionTitle(), QCoreApplication::translate("InstallerWizard", row.title));
        const QImage image = drawn(*wizard);
        EXPECT_TRUE(image.save(artifactPath(QStringLiteral("setup-complete-%1.png").arg(row.kind))));
        const auto* title = wizard->findChild<UxLabel*>("InstallerTitle");
        const auto* result = wizard->findChild<UxLabel*>("CompletionResultLabel");
        ASSERT_TRUE(title && result);
        EXPECT_EQ(title->text(), wizard->completionTitle());
        // More than 20 ink pixels inside the widget's rectangle shows the text was painted on
        // screen, not only set on the label.
        EXPECT_GT(inkPixels(image, rectOf(*wizard, title)), 20);
        ASSERT_TRUE(result->isVisible());
        EXPECT_GT(inkPixels(image, rectOf(*wizard, result)), 20);
        // What went wrong has its section: the diagnostic package (warnings) or the step details (failure).
        if (!row.succeeded) {
            EXPECT_GT(inkPixels(image, rectOf(*wizard, wizard->stepDetailsArea())), 20);
        }
        // The warnings and failure rows both get the diagnostic package section; only the clean
        // success has none.
        EXPECT_EQ(wizard->findChild<QWidget*>("diagnostic_package") != nullptr, std::string(row.kind) != "success");
        // Each row's session is removed before the next row's install starts.
        EXPECT_TRUE(wizard->removeInstallerSessionDirectory());
    }
}

// A failed install is exported through the folder dialog. The test then checks that the
// destination is opened, the path field and result label show the export, and the show-in-folder
// button reopens it. Last, it checks the message shown when no opener works.
TEST_F(CompletionScreen, DiagnosticPackageIsExportedShownAndRevealed)
{
    const QString package = backendpackage::make(TARSILON_BACKEND_SETUP);
    // A cancelled vcredist stage makes the run fail, which gives the wizard a diagnostics folder
    // to export.
    auto wizard = standInInstall(package, tempRoot() + "/diagnostics", "stage=vcredist:cancelled");
    ASSERT_FALSE(wizard->diagnosticsDirectory().isEmpty());
    drawn(*wizard);
    auto* path = wizardfixture::visibleChild<UxLineEdit>(*wizard, "DiagnosticPackagePath");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), QDir::toNativeSeparators(wizard->diagnosticsDirectory()));
    ASSERT_NE(wizard->findChild<QWidget*>("installer_error_details"), nullptr);

    const QString destination = tempRoot() + "/exports";
    ASSERT_TRUE(QDir().mkpath(destination));
    StandInOpener opener(QStringLiteral("diagnostics-opens"), 0);
    // The folder dialog is answered with the destination.
    QTimer answer;
    QStringList unexpected;
    // `chooseAndExportDiagnosticPackage` blocks in a modal folder dialog. This 50 ms timer fires
    // inside that dialog's event loop and answers whichever modal is active at the time.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            tarsilon::test::selectInFileDialog(dialog, destination);
            // The accept is queued, so it runs from the dialog's event loop after this slot
            // returns and after the selection has been applied.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The folder dialog's own notices (a start folder that does not exist here) are closed;
            // any other box is a fault. None is left waiting.
            if (!qobject_cast<QFileDialog*>(box->parentWidget()))
                unexpected << box->text();
            // Every box is rejected, even an unexpected one, so the export call cannot hang on it.
            // Its text is kept for the check after the call returns.
            box->reject();
        }
    });
    answer.start(50);
    wizard->chooseAndExportDiagnosticPackage();
    answer.stop();
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join('\n').toStdString();
    const QString exported = wizard->diagnosticExportPath();
    ASSERT_FALSE(exported.isEmpty()) << qPrintable(wizard->diagnosticError());
    EXPECT_TRUE(QFileInfo(exported).isDir());
    // The export is a new folder placed directly inside the chosen destination, not the
    // destination itself.
    EXPECT_EQ(QFileInfo(exported).absolutePath(), destination);
    ASSERT_TRUE(waitUntil([&] { return opener.opened().size() == 1; }));
    // Exporting opens the destination folder once, by its URL, not the exported folder inside it.
    EXPECT_EQ(opener.opened().first(), StandInOpener::urlOf(destination));
    // The frontend log records the export with its output path.
    EXPECT_TRUE(wizard->frontendLogText().contains("Diagnostic export result: output=" + exported));

    // The path field changes after the export returns, so the test waits for the change instead of
    // reading the field at once.
    ASSERT_TRUE(waitUntil([&] {
        const auto* shown = wizardfixture::visibleChild<UxLineEdit>(*wizard, "DiagnosticPackagePath");
        return shown && shown->text() == QDir::toNativeSeparators(exported);
    }));
    const auto* text = wizardfixture::visibleChild<UxLabel>(*wizard, "DiagnosticResultLabel");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith(
        QCoreApplication::translate("InstallerWizard",
                                    "Diagnostic package saved to %1. Please send this folder to technical support.")
            .arg(QDir::toNativeSeparators(exported))));

    auto* show = wizardfixture::visibleChild<UxPushButton>(*wizard, "DiagnosticShowInFolderButton");
    ASSERT_NE(show, nullptr);
    // Show-in-folder opens the same destination again, which makes the opener's second recorded
    // URL.
    show->click();
    ASSERT_TRUE(waitUntil([&] { return opener.opened().size() == 2; }));
    EXPECT_EQ(opener.opened().last(), StandInOpener::urlOf(destination));

    // A desktop without a file manager (the opener ends with "no method available") is told, with the path.
    {
        StandInOpener noMethod(QStringLiteral("diagnostics-no-method"), 3);
        QString told;
        QPointer<ModalAnswer> watch = answerModal<UxMessageDialog>([&](UxMessageDialog* dialog) {
            // Zero-width spaces are inserted into the path as break points; removing them leaves
            // the plain message to compare.
            told = dialog->getMessageText().remove(QChar(0x200B)); // the path may wrap anywhere
            dialog->accept();
        });
        show = wizardfixture::visibleChild<UxPushButton>(*wizard, "DiagnosticShowInFolderButton");
        ASSERT_NE(show, nullptr);
        show->click();
        ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
        // The failing opener still receives the URL before the wizard tells the user it could not
        // be opened.
        EXPECT_EQ(noMethod.opened(), QStringList{StandInOpener::urlOf(destination)});
        EXPECT_EQ(told, QCoreApplication::translate("InstallerWizard", "Cannot open diagnostic folder: %1")
                            .arg(QDir::toNativeSeparators(exported)));
        // Waiting until the ModalAnswer is gone makes sure the dialog has closed before the
        // session directory is removed.
        ASSERT_TRUE(waitUntil([&] { return !watch; }));
    }
    EXPECT_TRUE(wizard->removeInstallerSessionDirectory());
}

// A folder that cannot be opened is named in a message dialog. A diagnostics folder's name is one long run
// with few break points: it wraps where a line ends, and every line lies inside the dialog's text label.
TEST_F(CompletionScreen, CannotOpenDialogsShowTheWholePath)
{
    // The only break points in this name are underscores and hyphens, and the run of 40 x
    // characters makes it longer than the dialog's text width.
    const QString longName = "diagnostics_20261215T120000Z_1.0.0_" + QString(40, 'x')
                             + "_session-22103-000018af-119b-4237-be78-2b0e657032a4";
    const QString path = tempRoot() + "/exports/" + longName;
    // Each row pairs the expected message source with the call that makes the wizard try to open
    // `path`.
    const struct
    {
        const char* label;
        QString message;
        std::function<void(InstallerWizard&)> open;
    } rows[] = {
        {"diagnostic folder", QCoreApplication::translate("InstallerWizard", "Cannot open diagnostic folder: %1"),
         [&](InstallerWizard& wizard) { wizard.showDiagnosticFolder(path); }},
        {"install folder", QCoreApplication::translate("InstallerWizard", "无法打开安装目录：%1"),
         [&](InstallerWizard& wizard) {
             // Opening the install folder uses whatever the directory edit holds, so the long path
             // is typed there first.
             wizard.findChild<QLineEdit*>("InstallDirectoryEdit")->setText(path);
             wizard.openInstallDirectory();
         }},
    };
    // One wizard, drawn once, serves both rows.
    auto wizard = completionfixture::wizard(manifest);
    drawn(*wizard);
    // The opener with status 3 fails every open, so each row ends in the message dialog that the
    // handler below reads.
    StandInOpener noMethod(QStringLiteral("whole-path"), 3);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        QStringList lines;
        QString whole;
        QRect labelRect;
        QRect dialogRect;
        qreal height = 0;
        QPointer<ModalAnswer> watch = answerModal<UxMessageDialog>([&](UxMessageDialog* dialog) {
            auto* label = dialog->findChild<UxLabel*>("UxMessageDialogText");
            // The lines as the label lays them out: its document with its font, width and word wrap.
            QTextDocument document;
            document.setDefaultFont(label->font());
            document.setDocumentMargin(0);
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            document.setDefaultTextOption(option);
            // `setPlainText` keeps the label's zero-width spaces, so the document wraps at the
            // same break points the label has.
            document.setPlainText(label->text());
            document.setTextWidth(label->contentsRect().width());
            height = document.size().height(); // lays the document out
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                QTextLayout* layout = block.layout();
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    lines << block.text().mid(line.textStart(), line.textLength());
                    // Half a pixel of slack absorbs fractional glyph widths, so only a line that
                    // really overflows fails.
                    if (line.naturalTextWidth() > label->contentsRect().width() + 0.5)
                        ADD_FAILURE() << "a line runs past the label: " << lines.last().toStdString();
                }
            }
            whole = label->text().remove(QChar(0x200B));
            labelRect = QRect(label->mapTo(dialog, QPoint(0, 0)), label->size());
            dialogRect = dialog->rect();
            // Spaces in the row label become hyphens in the file name, for example
            // setup-cannot-open-diagnostic-folder.png.
            dialog->grab().save(artifactPath(QStringLiteral("setup-cannot-open-%1.png").arg(row.label).replace(' ', '-')));
            dialog->accept();
        });
        row.open(*wizard);
        ASSERT_TRUE(waitUntil([&] { return !watch; }));
        // The unwrapped text equals the whole message with the native path, so no part of the path
        // was cut off.
        EXPECT_EQ(whole, row.message.arg(QDir::toNativeSeparators(path)));
        // More than one laid-out line shows the path really wrapped rather than fitting by chance.
        EXPECT_GT(lines.size(), 1);
        // The height of the laid-out document must fit the label's height, so the last line is not
        // clipped.
        EXPECT_LE(height, labelRect.height() + 0.5) << "the label is tall enough for every line";
        EXPECT_TRUE(dialogRect.contains(labelRect));
    }
}

} // namespace

