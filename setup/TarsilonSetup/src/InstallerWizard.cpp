/*
 * Runs the installer window. At start it loads the manifest and feature model, and merges the
 * recorded installation state with the registered installation and any matching pending record. It
 * then picks the first page by comparing the installed version with the package's. After that,
 * Back and Next move between the pages. showPage sets the title, description and buttons for a
 * page and switches the page stack; retranslateUi goes through it again after a language change.
 * Selections are read from the feature model and the content tree's check items and compared to
 * build change lists. Backend runs go to a BackendRunner thread that holds the session lock, and
 * cancellation is recorded in memory, in a shared flag and in a request file.
 */
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include <TarsilonSetup/BackendRunner.h>
#include <TarsilonSetup/InstalledProductRegistration.h>
#include <TarsilonSetup/InstallerWidgets.h>
#include <TarsilonSetup/SetupTranslation.h>

#include <os/DisplayWatch.h>

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxStyleButton.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace {
// This must equal the number of pages buildLayout adds to the stack, since each index up to it is
// given an object name.
constexpr int kPageCount = 7;

bool containsIgnoringCase(const QStringList& list, const QString& value)
{
    for (const QString& s : list) {
        if (s.compare(value, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An id missing from the map counts as not selected.
bool holdsTrue(const QMap<QString, bool>& map, const QString& id)
{
    return map.value(id, false);
}

// Matches ids ignoring case and returns a pointer into the manifest's language list, or null.
const InstallerManifestLanguage* languageById(const InstallerManifest& manifest, const QString& id)
{
    for (const InstallerManifestLanguage& language : manifest.languages) {
        if (language.id.compare(id, Qt::CaseInsensitive) == 0)
            return &language;
    }
    return nullptr;
}
} // namespace

// Compares dot-separated parts as unsigned numbers, left to right, and returns -1, 0 or 1. Missing
// or non-numeric parts count as 0. For example, "1.10" beats "1.9" because 10 > 9, "2.0" equals
// "2", and "1.2-beta" is below "1.1" because "2-beta" counts as 0.
int compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const int count = qMax(left.size(), right.size());
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        qulonglong l = i < left.size() ? left.at(i).toULongLong(&ok) : 0;
        if (!ok)
            l = 0;
        qulonglong r = i < right.size() ? right.at(i).toULongLong(&ok) : 0;
        if (!ok)
            r = 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

InstallerWizard::InstallerWizard(const QString& manifestPath, QWidget* parent, std::optional<QStringList> arguments)
    : QWidget(parent),
      m_arguments(arguments ? *arguments : QCoreApplication::arguments()),
      m_manifestPath(manifestPath)
{
    // 1. Members.
    m_manifestDirectory = QFileInfo(manifestPath).absolutePath();
    // Combining the process id with a fresh UUID gives each wizard run its own session name.
    m_sessionName = QStringLiteral("session-%1-%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));

    // 2. Manifest and feature model.
    QString error;
    m_manifestReady = loadInstallerManifest(manifestPath, &m_manifest, &error);
    renewSharedInstallerFolderName();
    if (m_manifestReady)
        m_manifestReady = m_featureModel.initialize(m_manifest, &error);
    if (m_manifestReady) {
        for (const ProductFeature& feature : m_featureModel.features()) {
            // The first included feature without a built-in title stops the start with its id in
            // the error.
            if (feature.included && !isKnownProductFeature(feature.id)) {
                m_manifestReady = false;
                error = tx("Product Feature 缺少 Bootstrapper 内置中英文标题：%1。").arg(feature.id);
                break;
            }
        }
    }

    // 3. The recorded installation.
    if (m_manifestReady) {
        // The recorded state is found by the manifest's product key.
        m_stateLocation = InstallStateLocation{m_manifest.productKey, QString()};
        // Loaded means read from the file; no file is no error and no record.
        m_stateLoaded = loadInstallState(m_stateLocation, m_manifest, m_featureModel, &m_installState,
                                         &m_stateLoadError, false)
                        && m_installState.loaded;
        if (!m_stateLoaded)
            m_installState = InstallState();
        InstallState registered;
        // An installation found in the registration takes precedence for version, folder and
        // program paths. The recorded display name is kept unless it is empty.
        if (findRegisteredInstallation(m_manifest, &registered)) {
            if (m_installState.loaded) {
                m_installState.version = registered.version;
                m_installState.installDir = registered.installDir;
                m_installState.uninstallExe = registered.uninstallExe;
                m_installState.maintenanceExe = registered.maintenanceExe;
                if (m_installState.displayName.isEmpty())
                    m_installState.displayName = registered.displayName;
            } else {
                // With no file record, the registration alone stands in. m_stateLoaded stays
                // false, so selection restore has no saved choices to use.
                m_installState = registered;
                m_stateFromRegistration = true;
            }
        }
        if (QFileInfo::exists(pendingInstallStateFilePath(m_stateLocation))) {
            InstallState pending;
            QString pendingError;
            // A pending record replaces the current one only if it loads, has the same version and
            // points to the same folder. Paths are compared after making them absolute and clean,
            // so "C:/Apps/Tool/" and "C:/Apps/Tool" match.
            if (loadInstallState(m_stateLocation, m_manifest, m_featureModel, &pending, &pendingError, true)
                && pending.loaded && pending.version == m_installState.version
                && QDir::cleanPath(QFileInfo(pending.installDir).absoluteFilePath())
                       == QDir::cleanPath(QFileInfo(m_installState.installDir).absoluteFilePath())) {
                m_installState = pending;
                m_stateLoaded = true;
                m_stateLoadError.clear();
                recordStepWarning(QStringLiteral("installer_state"), QString());
            }
        }
        // A maintenance language from the record is applied only when the manifest still lists it.
        if (m_installState.loaded && !m_installState.maintenanceLanguageId.isEmpty()) {
            if (const InstallerManifestLanguage* language =
                    languageById(m_manifest, m_installState.maintenanceLanguageId)) {
                installBootstrapperTranslator(language->id);
                UxApplication::setLanguage(language->locale);
            }
        }
    }
    // 4.
    if (!m_manifestReady)
        m_startError = error;

    // 5. Timer and layout.
    m_progressTimer = new QTimer(this);
    // The progress animation advances every 15 ms while the timer runs.
    m_progressTimer->setInterval(15);
    connect(m_progressTimer, &QTimer::timeout, this, &InstallerWizard::advanceProgressAnimation);
    buildLayout();

    // 6. The first page.
    if (m_manifestReady) {
        // With a usable manifest, the state read above decides the first page.
        decideStartPage();
    } else {
        // 8.
        showPage(InstallerWizardPage::Completion);
        // A failed start skips the wizard and shows the error on the Completion page.
        endStartAsFailure(m_startError);
    }
}

InstallerWizard::~InstallerWizard()
{
    // The finishing, retry and integrity workers write only their own result records, but must end before
    // those go.
    for (QThread* thread : findChildren<QThread*>()) {
        // BackendRunner threads are left out of the wait; every other child thread is waited for
        // before its members go.
        if (!dynamic_cast<BackendRunner*>(thread))
            thread->wait();
    }
    // An integrity check cut short gives the busy cursor back, unless the display it is shown on is gone.
    if (m_integrityCheckRunning && !tarsilon::os::DisplayWatch::displayLost())
        QApplication::restoreOverrideCursor();
    // A session still here is kept on purpose, for its diagnostics or its record, or left with its run.
    releaseSessionLock(!m_sessionLeftWithItsRun);
}

QString InstallerWizard::tx(const char* source) const
{
    return QCoreApplication::translate("InstallerWizard", source);
}

QString InstallerWizard::txn(const char* source, int n) const
{
    // The count is passed for %n plural forms.
    return QCoreApplication::translate("InstallerWizard", source, nullptr, n);
}

void InstallerWizard::decideStartPage()
{
    // The switch is recognised ignoring case, anywhere among the arguments.
    m_uninstallRequested = containsIgnoringCase(m_arguments, QStringLiteral("--uninstall"));
    if (m_installState.loaded) {
        // A record from the registration, or one with both folder and version, is complete enough
        // to fill the folder field.
        if (m_stateFromRegistration
            || (!m_installState.installDir.isEmpty() && !m_installState.version.isEmpty())) {
            m_installDirEdit->setText(QDir::toNativeSeparators(m_installState.installDir));
        } else {
            // An incomplete record counts as absent. It stays on disk: recovery reads it together with the
            // pending record and the last operation, and the next successful operation replaces it.
            appendFrontendLog(QStringLiteral("Installation state is incomplete and is ignored. path=%1")
                                  .arg(QDir::toNativeSeparators(installStateFilePath(m_stateLocation))));
            // The incomplete record is dropped in memory; the registration, if present, is used
            // instead.
            m_installState = InstallState();
            m_stateLoaded = false;
            InstallState registered;
            if (findRegisteredInstallation(m_manifest, &registered)) {
                m_installState = registered;
                m_stateFromRegistration = true;
                m_installDirEdit->setText(QDir::toNativeSeparators(m_installState.installDir));
            }
        }
    }

    const MaintenanceRelation relation = maintenanceRelation();
    bool runRestore = true;
    // A newer installed version ends on the Completion page as its own outcome with exit code 0,
    // unless uninstall was asked for. The launch box is hidden.
    if (relation == MaintenanceRelation::Newer && !m_uninstallRequested) {
        m_operationSucceeded = false;
        m_operation = InstallerOperation::Install;
        m_completionState = CompletionState::NewerVersionInstalled;
        m_outcomeKind = 4; // NewerVersionInstalled
        m_resultMessage.clear();
        m_exitCode = 0;
        m_endedByCancellation = false;
        if (m_launchCheckBox)
            m_launchCheckBox->hide();
        showPage(InstallerWizardPage::Completion);
    } else if (m_installState.loaded && m_uninstallRequested) {
        showPage(InstallerWizardPage::Uninstall);
    } else if (relation == MaintenanceRelation::Same) {
        showPage(InstallerWizardPage::Maintenance);
        // Maintenance is shown first; the offer to recover missing selections comes on the next
        // event-loop turn, over the page.
        if (!m_stateLoaded || m_installState.features.isEmpty() || m_installState.tasks.isEmpty())
            QTimer::singleShot(0, this, [this] { offerConfigurationRecovery(); });
    } else if (relation == MaintenanceRelation::Older) {
        QString reason;
        // An upgrade needs the saved selections. If they cannot be restored, the run ends as a
        // failure with the reason, recovery is offered, and unfinished steps are not restored.
        if (!restoreSavedSelection(&reason)) {
            completeOperation(false, InstallerOutcomeKind::Message, reason, 0);
            QTimer::singleShot(0, this, [this] { offerConfigurationRecovery(); });
            runRestore = false;
        } else {
            m_installDirEdit->setText(QDir::toNativeSeparators(m_installState.installDir));
            showPage(InstallerWizardPage::Options);
        }
    } else {
        // No usable record, so this is a fresh install.
        showPage(InstallerWizardPage::Options);
    }
    // Sessions that killed or crashed runs left go; one holding a recovery record stays for the reading below.
    removeLeftOverSessions();
    if (!runRestore)
        return;
    // 7.
    restoreUnfinishedSteps();
    // The install location is checked on the next event-loop turn, after the start page is shown,
    // and not when uninstalling.
    if (m_installState.loaded && !m_uninstallRequested)
        QTimer::singleShot(0, this, [this] { checkInstallLocation(); });
}

void InstallerWizard::buildLayout()
{
    // 1. Title-bar widget: icon and display-language selector.
    m_titleBarWidget = new QWidget(this);
    auto* titleLayout = new QHBoxLayout(m_titleBarWidget);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(8);
    auto* icon = new UxIconLabel(m_titleBarWidget);
    icon->setIcon(UxIcon::getFluentIcon(0xF2B7, 16, 16, 16));
    titleLayout->addWidget(icon, 0, Qt::AlignVCenter);
    m_displayLanguageSelector = new UxComboBox(m_titleBarWidget);
    m_displayLanguageSelector->setObjectName(QStringLiteral("UninstallDisplayLanguageSelector"));
    m_displayLanguageSelector->setMinimumWidth(128);
    titleLayout->addWidget(m_displayLanguageSelector);
    connect(m_displayLanguageSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &InstallerWizard::onDisplayLanguageChanged);

    // 2. Title and description.
    m_title = new UxLabel(this);
    m_title->setObjectName(QStringLiteral("InstallerTitle"));
    m_title->setTextStyle(5);
    m_description = new UxLabel(this);
    m_description->setObjectName(QStringLiteral("InstallerDescription"));
    m_description->setWordWrap(true);

    // 3. Page stack, one page body per InstallerWizardPage value, built in stack order.
    m_stack = new QStackedWidget(this);
    // The stack's size hint is ignored, so the largest page does not set the window size; the
    // stack takes the space the main layout gives it.
    m_stack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_stack->addWidget(buildPathAndContentPage());
    // The Confirm page starts empty; buildConfirmationPage fills it each time the page is shown.
    auto* confirm = new InstallerPageBody(this);
    confirm->contentLayout()->setSpacing(24);
    m_stack->addWidget(confirm);
    m_stack->addWidget(buildProgressPage());
    m_stack->addWidget(buildCompletionPage());
    m_stack->addWidget(buildMaintenancePage());
    m_stack->addWidget(buildRepairPage());
    m_stack->addWidget(buildUninstallPage());
    // Pages are named InstallerPage0 to InstallerPage6 in stack order.
    for (int i = 0; i < kPageCount; ++i)
        m_stack->widget(i)->setObjectName(QStringLiteral("InstallerPage%1").arg(i));

    // 4. Buttons.
    m_backButton = new UxPushButton(this);
    m_backButton->setObjectName(QStringLiteral("InstallerBackButton"));
    m_nextButton = new UxStyleButton(this);
    m_nextButton->setObjectName(QStringLiteral("InstallerNextButton"));
    m_nextButton->setPrimary(true);
    m_cancelButton = new UxPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("InstallerCancelButton"));
    // After the stretch, the buttons sit at the right in the order Cancel, Back, Next.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_nextButton);

    // 5. Main layout.
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(24, 24, 24, 24);
    main->setSpacing(16);
    main->addWidget(m_title);
    main->addWidget(m_description);
    main->addWidget(m_stack, 1);
    main->addLayout(buttons);

    // 6.
    connect(m_backButton, &QPushButton::clicked, this, &InstallerWizard::onBackClicked);
    connect(m_nextButton, &QPushButton::clicked, this, &InstallerWizard::onNextClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &InstallerWizard::onCancelClicked);

    // 7.
    retranslateUi();
}

void InstallerWizard::showPage(InstallerWizardPage page)
{
    beginPageRebuild();
    // Its destructor runs on every exit from showPage, so a deferred relayout always follows the
    // rebuild.
    struct Relayout
    {
        InstallerWizard* wizard;
        ~Relayout() { wizard->scheduleDeferredRelayout(); }
    } relayout{this};

    // 1. Leaving Uninstall for Maintenance brings the installation language back.
    if (m_page == InstallerWizardPage::Uninstall && page == InstallerWizardPage::Maintenance) {
        // The interface goes back to the language chosen in the installation-language selector.
        installBootstrapperTranslator(m_languageSelector->currentData().toString());
        UxApplication::setLanguage(installationLanguageLocale());
    }
    // 2, 3.
    m_page = page;
    const bool uninstallOperation = m_operation == InstallerOperation::Uninstall;
    // The title bar with the display-language selector is shown only on the Uninstall page, or on
    // the Progress and Completion pages of an uninstall.
    m_titleBarWidget->setVisible(page == InstallerWizardPage::Uninstall
                                 || ((page == InstallerWizardPage::Progress || page == InstallerWizardPage::Completion)
                                     && uninstallOperation));
    // The installation language can be changed only on the Options and Repair pages.
    const bool languageEditable = page == InstallerWizardPage::Options || page == InstallerWizardPage::Repair;
    m_languageSelector->setEnabled(languageEditable);
    m_repairLanguageSelector->setEnabled(languageEditable);

    // 4. Defaults.
    m_backButton->setVisible(true);
    m_nextButton->setVisible(true);
    m_cancelButton->setVisible(true);
    m_cancelButton->setEnabled(true);
    m_cancelButton->setText(tx("取消"));
    m_nextButton->setSpecialStyle(0, 0);
    m_nextButton->setCustomThemeColor(Qt::transparent);
    m_nextButton->setSubtle(false);
    m_nextButton->setPrimary(true);

    // 5.
    const QString name = m_manifest.displayName;
    const bool modify = m_operation == InstallerOperation::Modify;
    switch (page) {
    case InstallerWizardPage::Options:
        m_title->setText(optionsPageTitle());
        if (modify)
            m_description->setText(tx("选择要保留、安装或移除的功能和附加选项。安装路径保持不变。"));
        else if (isUpgrade())
            m_description->setText(
                tx("已检测到 %1 %2，将升级到 %3。").arg(name, m_installState.version, m_manifest.version));
        else
            m_description->setText(tx("选择安装语言、安装路径、附加功能和选项。"));
        updateInstallPathLock();
        m_backButton->setVisible(modify);
        m_nextButton->setText(tx("下一步"));
        // Next stays disabled while the disk-space estimate fails.
        m_nextButton->setEnabled(refreshDiskSpaceEstimate());
        break;
    case InstallerWizardPage::Confirm:
        if (modify) {
            m_title->setText(tx("确认修改"));
            m_description->setText(tx("确认功能与选项修改，随后开始应用变更。"));
        } else if (isUpgrade()) {
            m_title->setText(tx("确认升级"));
            m_description->setText(tx("确认升级选项，随后开始升级。"));
        } else {
            m_title->setText(tx("确认安装"));
            m_description->setText(tx("确认安装选项，随后开始安装。"));
        }
        m_backButton->setEnabled(true);
        m_nextButton->setEnabled(true);
        m_nextButton->setText(operationVerb());
        buildConfirmationPage();
        break;
    case InstallerWizardPage::Progress:
        refreshProgressPage(true);
        m_backButton->setVisible(false);
        m_nextButton->setVisible(false);
        // Once a cancel has been asked for, the button stays disabled and shows the cancelling
        // text.
        m_cancelButton->setEnabled(!m_cancellation.isRequested());
        m_cancelButton->setText(m_cancellation.isRequested() ? tx("正在取消") : tx("Stop..."));
        break;
    case InstallerWizardPage::Completion:
        m_title->setText(completionTitle());
        m_description->clear();
        buildResultSection();
        updateInstallLocation(m_operationSucceeded);
        buildFollowUpCard();
        buildStepDetails(m_operationSucceeded);
        buildModifySummary(m_operationSucceeded);
        buildRepairResult();
        m_backButton->setVisible(false);
        m_cancelButton->setVisible(false);
        // Finish is blocked while a follow-up task runs.
        m_nextButton->setEnabled(!m_followUpRunning);
        m_nextButton->setText(tx("完成"));
        refreshCompletionLaunchOptions();
        refreshCompletionPrimaryButton();
        break;
    case InstallerWizardPage::Maintenance:
        m_title->setText(tx("维护 %1").arg(name));
        m_description->setText(hasBackendInstaller() ? tx("选择要执行的维护操作。")
                                                     : tx("当前维护程序仅提供卸载入口。"));
        enterMaintenancePage();
        m_backButton->setVisible(false);
        m_nextButton->setVisible(false);
        break;
    case InstallerWizardPage::Repair:
        m_title->setText(tx("修复 %1").arg(name));
        m_description->setText(
            tx("将按当前安装路径和上次安装选择重新应用安装内容，完成后再次检查安装完整性。"));
        buildRepairReview();
        m_backButton->setEnabled(true);
        m_nextButton->setEnabled(true);
        m_nextButton->setText(tx("重新应用安装内容"));
        // The estimate decides the final state, overriding the enable two lines above.
        m_nextButton->setEnabled(refreshDiskSpaceEstimate());
        break;
    case InstallerWizardPage::Uninstall:
        m_title->setText(tx("卸载 %1").arg(name));
        m_description->setText(tx("确认卸载选项。用户数据默认保留。"));
        m_backButton->setVisible(!m_uninstallRequested);
        m_backButton->setEnabled(!m_uninstallRequested);
        m_nextButton->setText(tx("卸载"));
        m_nextButton->setSpecialStyle(1, 0);
        // Uninstall has no disk-space check: whatever an estimate on another page left (a temporary folder
        // that is missing or small) does not hold it back.
        m_nextButton->setEnabled(true);
        refreshUninstallPage();
        break;
    }
    // 6.
    m_stack->setCurrentIndex(static_cast<int>(page));
}

void InstallerWizard::enterMaintenancePage()
{
    // Returning to Maintenance resets the operation, the change lists, kept count, repair issues,
    // result sections and codes. Each maintenance action then starts clean.
    m_operation = InstallerOperation::Install;
    baseline = RequestedSelection();
    clearSelectionChangeList(addedChanges);
    clearSelectionChangeList(removedChanges);
    keptCount = 0;
    clearIntegrityIssueList(repairIssuesBefore);
    clearIntegrityIssueList(repairIssuesAfter);
    m_outcomeKind = 0;
    m_exitCode = 0;
    clearStepDetailsSection();
    clearModifySummarySection();
    clearRepairResultSection();
    updateInstallLocation(false);
    m_maintenanceInfo->setText(maintenanceSummary());

    const bool backend = hasBackendInstaller();
    QString reason;
    // Modify and Repair appear only when a backend installer exists. A reason tooltip is shown
    // only on a visible but disabled button.
    m_modifyButton->setVisible(backend);
    const bool modifyOk = backend && canModify(&reason);
    m_modifyButton->setEnabled(modifyOk);
    m_modifyButton->setToolTip(modifyOk || !backend ? QString() : reason);
    reason.clear();
    m_repairButton->setVisible(backend);
    // Repair is offered when a repair is possible or saved settings can be restored.
    const bool repairOk = backend && (canRepair(&reason) || canRestoreSettings());
    m_repairButton->setEnabled(repairOk);
    m_repairButton->setToolTip(repairOk || !backend ? QString() : reason);
    reason.clear();
    const bool uninstallOk = canUninstall(&reason);
    m_uninstallButton->setVisible(true);
    m_uninstallButton->setEnabled(uninstallOk);
    // Uninstall is the highlighted action only when it is enabled.
    m_uninstallButton->setPrimary(uninstallOk);
    m_uninstallButton->setToolTip(uninstallOk ? QString() : reason);
}

// Empties a layout item recursively. Widgets are hidden at once and deleted when control returns
// to the event loop; nested layouts are emptied item by item, then each item is deleted.
void InstallerWizard::clearLayoutItem(QLayoutItem* item)
{
    if (!item)
        return;
    if (QWidget* widget = item->widget()) {
        widget->hide();
        widget->deleteLater();
    } else if (QLayout* layout = item->layout()) {
        while (QLayoutItem* child = layout->takeAt(0))
            clearLayoutItem(child);
    }
    delete item;
}

void InstallerWizard::endStartAsFailure(const QString& message)
{
    completeOperation(false, InstallerOutcomeKind::Message, message, 0);
}

QString InstallerWizard::optionsPageTitle() const
{
    // Modify is checked before upgrade, and install is the fallback.
    if (m_operation == InstallerOperation::Modify)
        return tx("修改 %1").arg(m_manifest.displayName);
    if (isUpgrade())
        return tx("升级 %1").arg(m_manifest.displayName);
    return tx("安装 %1").arg(m_manifest.displayName);
}

QString InstallerWizard::operationVerb() const
{
    switch (m_operation) {
    case InstallerOperation::Uninstall:
        return tx("卸载");
    case InstallerOperation::Modify:
        return tx("修改");
    case InstallerOperation::Repair:
        return tx("修复");
    default:
        // Install and Upgrade both end here; the wording follows the version relation.
        return isUpgrade() ? tx("升级") : tx("安装");
    }
}

void InstallerWizard::onBackClicked()
{
    switch (m_page) {
    case InstallerWizardPage::Options:
        // Back on Options works only in Modify, which came from Maintenance.
        if (m_operation == InstallerOperation::Modify)
            showPage(InstallerWizardPage::Maintenance);
        break;
    case InstallerWizardPage::Confirm:
        showPage(InstallerWizardPage::Options);
        break;
    case InstallerWizardPage::Repair:
        showPage(InstallerWizardPage::Maintenance);
        break;
    case InstallerWizardPage::Uninstall:
        // An uninstall started with --uninstall has no page to go back to.
        if (!m_uninstallRequested)
            showPage(InstallerWizardPage::Maintenance);
        break;
    default:
        break;
    }
}

void InstallerWizard::onNextClicked()
{
    // Next is ignored while the finishing or follow-up work is still running.
    if (m_finishingRunning || m_followUpRunning)
        return;
    switch (m_page) {
    case InstallerWizardPage::Options: {
        // The estimate is checked again after normalising the folder, since normalising may add
        // the product folder name and change the target.
        if (!refreshDiskSpaceEstimate())
            return;
        if (m_operation != InstallerOperation::Modify) {
            if (installPathChosen())
                m_installDirEdit->setText(QDir::toNativeSeparators(normalizeInstallDirectory(m_installDirEdit->text())));
            if (!refreshDiskSpaceEstimate())
                return;
        }
        showPage(InstallerWizardPage::Confirm);
        break;
    }
    case InstallerWizardPage::Confirm:
        if (m_operation == InstallerOperation::Modify)
            startModify();
        else
            startInstallOrUpgrade();
        break;
    case InstallerWizardPage::Repair:
        startRepair();
        break;
    case InstallerWizardPage::Uninstall:
        startUninstall();
        break;
    case InstallerWizardPage::Completion:
        finishOnCompletionPage();
        break;
    default:
        break;
    }
}

void InstallerWizard::finishOnCompletionPage()
{
    // A desktop launch already on its way ignores further clicks.
    if (m_desktopLaunchPending)
        return;
    bool launch = false;
    // Restart choices: 1 restarts Windows, 0 launches the application, and any other value,
    // including the default 2, just quits.
    if (restartChoiceApplies()) {
        const int choice = selectedRestartChoice();
        if (choice == 1) {
            restartWindows();
            return;
        }
        launch = choice == 0;
    } else {
        launch = canLaunchApplication() && m_launchCheckBox && m_launchCheckBox->property("checked").toBool();
    }
    if (!launch) {
        QCoreApplication::quit();
        return;
    }
    // A mode that has just become the elevated fallback shows its note first; the next Next starts.
    const int before = m_launchMode;
    refreshLaunchMode();
    if (m_launchMode == LaunchElevatedFallback && before != LaunchElevatedFallback) {
        refreshCompletionLaunchOptions();
        return;
    }
    // A failed launch keeps the window open and updates the launch options.
    if (!launchInstalledApplication()) {
        refreshCompletionLaunchOptions();
        return;
    }
    // If the launch is still pending, the wizard stays open until that launch finishes.
    if (!m_desktopLaunchPending)
        QCoreApplication::quit();
}

bool InstallerWizard::restartChoiceApplies() const
{
    // Restart choices apply only to a successful run that needs a restart, was not cancelled and
    // was not an uninstall.
    return m_operationSucceeded && m_restartRequired && !m_completionCancelled
           && m_operation != InstallerOperation::Uninstall;
}

int InstallerWizard::selectedRestartChoice() const
{
    // No group, or no button checked, gives 2.
    if (m_restartChoices && m_restartChoices->checkedId() != -1)
        return m_restartChoices->checkedId();
    return 2;
}

void InstallerWizard::onBrowseInstallDir()
{
    // The proposed folder usually does not exist yet: the dialog opens at its nearest existing ancestor.
    const QString chosen = QFileDialog::getExistingDirectory(this, tx("选择安装目录"),
                                                             nearestExistingFolder(m_installDirEdit->text()),
                                                             QFileDialog::ShowDirsOnly);
    // An empty result means the dialog was cancelled; the field keeps its text.
    if (!chosen.isEmpty())
        m_installDirEdit->setText(QDir::toNativeSeparators(normalizeInstallDirectory(chosen)));
}

void InstallerWizard::onDisplayLanguageChanged(int index)
{
    const QString id = m_displayLanguageSelector->itemData(index).toString();
    // An empty id, or the language already in use ignoring case, causes no retranslation.
    if (id.isEmpty() || id.compare(currentInstallerLanguageId(), Qt::CaseInsensitive) == 0)
        return;
    applyInterfaceLanguage(id);
    retranslateUi();
}

void InstallerWizard::applyInterfaceLanguage(const QString& languageId)
{
    installBootstrapperTranslator(languageId);
    const InstallerManifestLanguage* language = languageById(m_manifest, languageId);
    QString locale = language ? language->locale : QString();
    // Without a manifest locale, "chinesesimp" maps to zh_CN and every other id to en_US.
    if (locale.isEmpty())
        locale = languageId.compare(QLatin1String("chinesesimp"), Qt::CaseInsensitive) == 0
                     ? QStringLiteral("zh_CN")
                     : QStringLiteral("en_US");
    UxApplication::setLanguage(locale);
}

void InstallerWizard::onStartModify()
{
    prepareModify();
}

void InstallerWizard::onStartRepair()
{
    prepareRepair();
}

void InstallerWizard::onStartUninstall()
{
    if (m_installState.loaded) {
        // The maintenance program comes from the record or, failing that, from the install folder
        // and the manifest's name for it.
        QString target = m_installState.maintenanceExe;
        if (target.isEmpty())
            target = QDir(m_installState.installDir).filePath(m_manifest.maintenanceExeName);
        const QString running = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
        if (!target.isEmpty() && QFileInfo(target).absoluteFilePath() == running) {
            // Running in place from the installed maintenance program: restart with --uninstall, which
            // hands the run to an uninstall runner copy.
            if (QProcess::startDetached(running, {QStringLiteral("--uninstall")}, QFileInfo(running).absolutePath())) {
                QCoreApplication::quit();
                return;
            }
        }
    }
    // Reached when no state is loaded, the running program is not the installed one, or the
    // detached restart could not start.
    showPage(InstallerWizardPage::Uninstall);
}

// Returns the folder to install into. Unless it already ends in the product name or holds the
// program or maintenance program, the product name is added. For example, with display name "App",
// "D:/Tools" becomes "D:/Tools/App", while "D:/Tools/App" stays as it is.
QString InstallerWizard::normalizeInstallDirectory(const QString& text) const
{
    const QString t = givenPath(text);
    if (t.isEmpty())
        return t;
    const QString absolute = cleanFolderPath(t);
    // Taking only the file-name part of the display name keeps it from adding more than one folder
    // level.
    const QString name = QFileInfo(m_manifest.displayName).fileName();
    if (name.isEmpty())
        return absolute;
    if (QFileInfo(absolute).fileName() == name)
        return absolute;
    const QDir dir(absolute);
    if ((!m_manifest.exeName.isEmpty() && QFileInfo::exists(dir.filePath(m_manifest.exeName)))
        || (!m_manifest.maintenanceExeName.isEmpty() && QFileInfo::exists(dir.filePath(m_manifest.maintenanceExeName))))
        return absolute;
    return QDir::cleanPath(dir.filePath(name));
}

MaintenanceRelation InstallerWizard::maintenanceRelation() const
{
    // No record, or a record without a version, counts as no installation.
    if (!m_installState.loaded || m_installState.version.isEmpty())
        return MaintenanceRelation::None;
    const int c = compareVersions(m_installState.version, m_manifest.version);
    // For example, an installed 1.2 against a package 1.3 gives Older, which is an upgrade.
    return c < 0 ? MaintenanceRelation::Older : c == 0 ? MaintenanceRelation::Same : MaintenanceRelation::Newer;
}

bool InstallerWizard::isUpgrade() const
{
    return maintenanceRelation() == MaintenanceRelation::Older;
}

bool InstallerWizard::installPathChosen() const
{
    // Only install and upgrade runs choose a folder.
    if (m_operation != InstallerOperation::Install && m_operation != InstallerOperation::Upgrade)
        return false;
    // Location recovery always chooses. Otherwise a fresh install chooses, unless configuration
    // recovery already knows the folder.
    return m_locationRecovery
           || (!isUpgrade() && (!m_configurationRecovery || m_installState.installDir.isEmpty()));
}

QString InstallerWizard::backendInstallerPath() const
{
    const QDir dir(m_manifestDirectory);
    // A backend folder next to the manifest is searched first, then the manifest's folder itself.
    const QString inBackend = dir.filePath(QStringLiteral("backend/") + m_manifest.backendInstaller);
    if (QFileInfo::exists(inBackend))
        return inBackend;
    return dir.filePath(m_manifest.backendInstaller);
}

bool InstallerWizard::hasBackendInstaller() const
{
    return !m_manifest.backendInstaller.isEmpty() && QFileInfo(backendInstallerPath()).isFile();
}

QString InstallerWizard::installationLanguageLocale() const
{
    const InstallerManifestLanguage* language = languageById(m_manifest, m_languageSelector->currentData().toString());
    // Empty when the selected id is not in the manifest.
    return language ? language->locale : QString();
}

void InstallerWizard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // LanguageChange is ignored until the page stack exists.
    if (event->type() == QEvent::LanguageChange && m_stack)
        retranslateUi();
}

void InstallerWizard::retranslateUi()
{
    const QString name = m_manifest.displayName;
    m_backButton->setText(tx("上一步"));
    // Confirm, Completion and Uninstall set their own Next texts in showPage.
    if (m_page != InstallerWizardPage::Confirm && m_page != InstallerWizardPage::Completion
        && m_page != InstallerWizardPage::Uninstall)
        m_nextButton->setText(tx("下一步"));
    if (m_page == InstallerWizardPage::Progress)
        m_cancelButton->setText(m_cancellation.isRequested() ? tx("正在取消") : tx("Stop..."));
    else
        m_cancelButton->setText(tx("取消"));
    for (UxComboBox* selector : {m_languageSelector, m_repairLanguageSelector}) {
        selector->setToolTip(tx("Installation Language"));
        selector->setAccessibleName(tx("Installation Language"));
    }
    m_displayLanguageSelector->setToolTip(tx("Display Language"));
    m_displayLanguageSelector->setAccessibleName(tx("Display Language"));
    m_maintenanceInfo->setText(maintenanceSummary());
    m_modifyButton->setText(tx("Modify..."));
    m_repairButton->setText(tx("Repair..."));
    m_uninstallButton->setText(tx("Uninstall %1...").arg(name));
    if (m_page == InstallerWizardPage::Completion) {
        updateInstallLocation(m_operationSucceeded);
        buildFollowUpCard();
        refreshCompletionLaunchOptions();
        updateCleanupScopeHint();
    }
    refillLanguageSelectors();
    retranslateContentTree();
    updateContentDescription();
    retranslatePageTexts();
    // Progress only refreshes its texts; every other page is rebuilt through showPage, so
    // page-specific strings pick up the new language.
    if (m_page == InstallerWizardPage::Progress)
        refreshProgressPage(false);
    else
        showPage(m_page);
    emit titleBarTextChanged(windowTitleText());
}

void InstallerWizard::refillLanguageSelectors()
{
    if (!m_languageSelector)
        return;
    // The installation-language choice is kept across the refill, and falls back to the interface
    // language when nothing is selected.
    QString wanted = m_languageSelector->currentData().toString();
    if (wanted.isEmpty())
        wanted = currentInstallerLanguageId();
    for (UxComboBox* selector : {m_languageSelector, m_repairLanguageSelector, m_displayLanguageSelector}) {
        // Signals are blocked while refilling, so clearing and re-adding items do not reach
        // onDisplayLanguageChanged. The previous blocking state is restored afterwards.
        const bool blocked = selector->blockSignals(true);
        selector->clear();
        for (const InstallerManifestLanguage& language : m_manifest.languages)
            selector->addItem(language.displayName, language.id);
        const int index = selector->findDataIgnoringCase(
            selector == m_displayLanguageSelector ? currentInstallerLanguageId() : wanted);
        // The display selector follows the interface language; an id not found selects the first
        // item.
        selector->setCurrentIndex(index >= 0 ? index : 0);
        selector->blockSignals(blocked);
    }
}

// Returns whether the window may close. During finishing work or on the Progress page (with no
// result pending), a confirmed stop asks for cancellation, but the window stays open.
bool InstallerWizard::requestClose()
{
    if (m_finishingRunning) {
        if (confirmStopOperation())
            requestCancellation();
        return false;
    }
    // A running follow-up task always refuses to close.
    if (m_followUpRunning)
        return false;
    if (m_page == InstallerWizardPage::Completion)
        return true;
    if (m_page == InstallerWizardPage::Progress) {
        // Once a result is pending, the run is over and closing needs no confirmation.
        if (m_resultPending)
            return true;
        if (confirmStopOperation())
            requestCancellation();
        return false;
    }
    return confirmExitWizard();
}

QString InstallerWizard::windowTitleText() const
{
    return tx("%1 安装器").arg(m_manifest.displayName.isEmpty() ? tx("产品") : m_manifest.displayName);
}

QWidget* InstallerWizard::titleBarWidget() const
{
    return m_titleBarWidget;
}

// Selections.

bool InstallerWizard::checkSavedSelection(QString* reason) const
{
    if (reason)
        reason->clear();
    // Without a file record, the reason is the load error; a state taken only from the
    // registration fails here.
    if (!m_stateLoaded) {
        if (reason)
            *reason = m_stateLoadError;
        return false;
    }
    // Both Product Feature and Installer Task selections must be present to restore.
    if (m_installState.features.isEmpty() || m_installState.tasks.isEmpty()) {
        if (reason)
            *reason = tx("Installation state is missing Product Feature or Installer Task selections.");
        return false;
    }
    return true;
}

bool InstallerWizard::restoreSavedSelection(QString* reason)
{
    if (!checkSavedSelection(reason))
        return false;
    // The flag stays set while check states are written, and it is cleared on both exits.
    m_contentUpdating = true;
    if (!m_featureModel.applySavedSelection(m_installState.features, reason)) {
        m_contentUpdating = false;
        return false;
    }
    for (const ProductFeature& feature : m_featureModel.features()) {
        if (QStandardItem* item = contentCheckItem(feature.id))
            item->setCheckState(m_featureModel.isFeatureSelected(feature.id) ? Qt::Checked : Qt::Unchecked);
    }
    for (const QString& taskId : knownInstallerTaskIds()) {
        if (QStandardItem* item = contentCheckItem(taskId))
            item->setCheckState(holdsTrue(m_installState.tasks, taskId) ? Qt::Checked : Qt::Unchecked);
    }
    m_contentUpdating = false;
    refreshDiskSpaceEstimate();
    return true;
}

bool InstallerWizard::isContentSelected(const QString& id) const
{
    // Feature ids are answered by the feature model; any other id by the content tree, where
    // partly checked counts as selected.
    if (m_featureModel.feature(id))
        return m_featureModel.isFeatureSelected(id);
    const QStandardItem* item = contentCheckItem(id);
    return item && item->checkState() != Qt::Unchecked;
}

RequestedSelection InstallerWizard::requestedSelection() const
{
    RequestedSelection result;
    const ProductFeatureSelection selection = m_featureModel.selection();
    result.features = selection.features;
    result.deliveryComponents = selection.deliveryComponents;
    // Every known task gets an entry, true or false; selected ones are also listed in checkedTasks
    // in order.
    for (const QString& taskId : knownInstallerTaskIds()) {
        const bool selected = isContentSelected(taskId);
        result.tasks.insert(taskId, selected);
        if (selected)
            result.checkedTasks << taskId;
    }
    result.languageId = m_languageSelector->currentData().toString();
    result.languageLocale = installationLanguageLocale();
    return result;
}

bool InstallerWizard::countsForChangeLists(const ProductFeature& feature) const
{
    // Only included, visible and optional features take part in change lists.
    return feature.included && feature.visible && feature.selectionPolicy == QLatin1String("optional");
}

QList<SelectionChange> InstallerWizard::selectionChanges(const RequestedSelection& first,
                                                         const RequestedSelection& second, int direction) const
{
    // Direction 0 lists what is in first but not in second; any other direction lists the reverse.
    // For example, a feature in the baseline but not in the new selection is listed by direction
    // 0.
    auto listed = [direction](bool inFirst, bool inSecond) {
        return direction == 0 ? (inFirst && !inSecond) : (!inFirst && inSecond);
    };
    QList<SelectionChange> changes;
    for (const ProductFeature& feature : m_featureModel.features()) {
        if (countsForChangeLists(feature)
            && listed(holdsTrue(first.features, feature.id), holdsTrue(second.features, feature.id)))
            changes << SelectionChange{feature.id, feature.displaySourceText};
    }
    for (const QString& taskId : knownInstallerTaskIds()) {
        if (!listed(holdsTrue(first.tasks, taskId), holdsTrue(second.tasks, taskId)))
            continue;
        // A task is listed only when a leaf component with its id exists.
        if (const InstallerComponentNode* entry = findTaskEntry(taskId))
            changes << SelectionChange{entry->id, entry->title};
    }
    return changes;
}

int InstallerWizard::countKeptSelections(const RequestedSelection& first, const RequestedSelection& second) const
{
    int kept = 0;
    for (const ProductFeature& feature : m_featureModel.features()) {
        // The base application counts as kept even though it is not optional.
        if ((feature.id == QLatin1String("baseApplication") || countsForChangeLists(feature))
            && holdsTrue(first.features, feature.id) && holdsTrue(second.features, feature.id))
            ++kept;
    }
    for (const QString& taskId : knownInstallerTaskIds()) {
        if (holdsTrue(first.tasks, taskId) && holdsTrue(second.tasks, taskId))
            ++kept;
    }
    return kept;
}

const InstallerComponentNode* InstallerWizard::findTaskEntry(const QString& taskId) const
{
    // Only top-level entries of the component list are searched, and only leaves match.
    for (const InstallerComponentNode& component : m_manifest.components) {
        if (component.id == taskId && component.children.isEmpty())
            return &component;
    }
    return nullptr;
}

// A backend run.

void InstallerWizard::requestCancellation()
{
    // Only the first request acts; later calls return at once.
    if (m_cancellation.isRequested())
        return;
    // Record the request first; the flag file follows below, so a failed write still counts as asked.
    (void)m_cancellation.request(QString());
    // The shared flag lets the finishing worker see the cancel.
    m_finishingCancel->store(true);
    appendFrontendLog(QStringLiteral("Cancel requested. operation=%1 cancelRequestPath=%2")
                          .arg(installerOperationWord(m_operation), QDir::toNativeSeparators(m_cancelFlagPath)));
    if (m_page == InstallerWizardPage::Progress) {
        m_cancelButton->setText(tx("正在取消"));
        m_cancelButton->setEnabled(false);
    }
    // A failed write of the request file is only logged; the in-memory request stands.
    if (!m_cancelFlagPath.isEmpty()) {
        QString error;
        if (!writeInstallerRequestFile(m_cancelFlagPath, QString::fromLatin1(BackendCancellation::kFlagContent),
                                       &error))
            appendFrontendLog(QStringLiteral("Failed to write cancel request. operation=%1 path=%2 error=%3")
                                  .arg(installerOperationWord(m_operation),
                                       QDir::toNativeSeparators(m_cancelFlagPath), error));
    }
}

void InstallerWizard::startBackend(const QString& executable, const QStringList& arguments,
                                   const QString& workingDirectory, const QString& backendLogPath)
{
    // Detail sections of the last run are reset to closed, along with the restart, language and
    // shortcut failure flags.
    setProperty("installer_error_details", false);
    setProperty("installer_step_details", false);
    setProperty("installer_repair_review_details", false);
    setProperty("installer_repair_result_details", false);
    m_restartRequired = false;
    m_languageFailed = false;
    m_desktopShortcutFailed = false;
    // An uninstall skips resetting the per-run logs and diagnostics.
    if (m_operation != InstallerOperation::Uninstall)
        beginBackendRun(backendLogPath);
    appendFrontendLog(
        QStringLiteral("Backend starting. operation=%1 executable=%2 arguments=%3 workingDirectory=%4 backendLog=%5")
            .arg(installerOperationWord(m_operation), QDir::toNativeSeparators(executable),
                 backendArgumentsForLog(arguments), QDir::toNativeSeparators(workingDirectory),
                 QDir::toNativeSeparators(backendLogPath)));
    captureDiagnostics(false);
    auto* runner = new BackendRunner(this);
    m_runner = runner;
    runner->configure(executable, arguments, workingDirectory, m_operation == InstallerOperation::Uninstall);
    runner->setElevationTarget(m_elevationTarget);
    // A backend of this program's folder (a runner copy, the package's work folder) holds it while it runs.
    const QString programFolder = QDir::cleanPath(m_manifestDirectory);
    // The trailing slash makes the prefix test match folders, so "C:/Setup2/x.exe" does not count
    // as inside "C:/Setup".
    if (!programFolder.isEmpty() && QDir::cleanPath(executable).startsWith(programFolder + QLatin1Char('/')))
        runner->setHeldFolder(programFolder);
    // The backend, and the worker an uninstaller hands its work to, hold the run's session with this wizard:
    // no sweep or settling takes it, or its record, while they run, whenever this wizard ends.
    runner->setHeldLock(m_sessionLock);
    // The finish handler is connected before the thread starts, so even a quick finish reaches
    // onBackendFinished.
    connect(runner, &QThread::finished, this, &InstallerWizard::onBackendFinished);
    runner->start();
}

void InstallerWizard::beginBackendRun(const QString& backendLogPath)
{
    m_uninstallWorkerImagePath.clear();
    m_runStartedUtc = QDateTime::currentDateTimeUtc();
    m_relatedLogs = InstallerDiagnostics::SourceCollection();
    m_diagnosticsDirectory.clear();
    m_diagnosticExportPath.clear();
    m_diagnosticPartialExportPath.clear();
    m_diagnosticRevealError.clear();
    m_diagnosticError.clear();
    m_diagnosticMissingItems.clear();
    m_retryWorkerRan = false;
    m_backendLogPath = backendLogPath;
    // The frontend log path is derived from the backend log path, and diagnostics start from that
    // same file.
    m_frontendLogPath = frontendLogPathFor(backendLogPath);
    m_diagnosticsFrontendLog = m_frontendLogPath;
    m_operationResult = BackendOperationResult();
    m_progressFailureDetails.clear();
    m_progressFailureLogPath.clear();
}

#include "TarsilonSetup/moc_InstallerWizard.cpp"
