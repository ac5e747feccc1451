// The uninstall options page: the directories, the data cleanup boxes and the cleanup scope hint.
#include <TarsilonSetup/InstalledProductRegistration.h>
#include <TarsilonSetup/InstallerWidgets.h>
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include <os/Elevation.h>

#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxWrapLabel.h>

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// A folder's path, wrapped inside a run longer than a line.
UxLabel* directoryLabel(QWidget* parent, const char* name)
{
    // Selectable text lets the user copy the path, and the wrap label breaks a long unbroken path
    // across lines.
    auto* label = new UxWrapLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

// Builds the page once and keeps its widgets in members. The retranslate, refresh and scope
// methods below fill them in and read them later.
InstallerPageBody* InstallerWizard::buildUninstallPage()
{
    auto* body = new InstallerPageBody(this);
    QWidget* content = body->contentWidget();
    QVBoxLayout* page = body->contentLayout();
    page->setSpacing(24);
    // Each added widget also schedules a deferred relayout of the wizard.
    const auto add = [&](QWidget* widget) {
        page->addWidget(widget);
        scheduleDeferredRelayout();
    };

    m_uninstallIntro = new UxLabel(content);
    m_uninstallIntro->setObjectName(QStringLiteral("UninstallIntroduction"));
    m_uninstallIntro->setWordWrap(true);
    add(m_uninstallIntro);

    // Adds a title and value pair and writes the new labels back through the given member
    // pointers.
    const auto group = [&](UxLabel** title, UxLabel** value, const char* valueName) {
        auto* box = new QWidget(content);
        QVBoxLayout* layout = InstallerUi::makeVerticalLayout(box, 8);
        *title = new UxLabel(box);
        (*title)->setTextStyle(3);
        *value = directoryLabel(box, valueName);
        layout->addWidget(*title);
        layout->addWidget(*value);
        add(box);
    };
    group(&m_uninstallDirTitle, &m_uninstallDirLabel, "UninstallInstallDirectory");
    group(&m_userDataDirTitle, &m_userDataDirLabel, "UninstallUserDataDirectory");

    auto* options = new QWidget(content);
    options->setObjectName(QStringLiteral("uninstall_cleanup_options"));
    QVBoxLayout* optionsLayout = InstallerUi::makeVerticalLayout(options, 8);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Other methods reach this box through qobject_cast and treat a failed cast as unchecked.
    auto* clearData = new QCheckBox(options);
    clearData->setObjectName(QStringLiteral("UninstallClearDataCheckBox"));
    m_clearUserDataCheck = clearData;
    m_cleanupScopeHint = new UxHintButton(options);
    m_cleanupScopeHint->setObjectName(QStringLiteral("UninstallCleanupScopeHint"));
    m_cleanupScopeHint->setDisplayMode(UxHintButton::FlyoutMode);
    row->addWidget(clearData);
    row->addWidget(m_cleanupScopeHint);
    row->addStretch(1);
    optionsLayout->addLayout(row);

    auto* descriptionColumn = new QVBoxLayout;
    descriptionColumn->setContentsMargins(0, 0, 0, 0);
    descriptionColumn->setSpacing(16);
    m_cleanupDescription = new UxLabel(options);
    m_cleanupDescription->setObjectName(QStringLiteral("UninstallCleanupDescription"));
    InstallerUi::applySupportingStyle(m_cleanupDescription);
    m_cleanupDescription->setTextStyle(1);
    m_cleanupDescription->setWordWrap(true);
    descriptionColumn->addWidget(m_cleanupDescription);
    optionsLayout->addLayout(descriptionColumn);

    auto* allUsersColumn = new QVBoxLayout;
    allUsersColumn->setContentsMargins(0, 0, 0, 0);
    allUsersColumn->setSpacing(8);
    m_allUsersDataCheck = new QCheckBox(options);
    m_allUsersDataCheck->setObjectName(QStringLiteral("UninstallAllUsersDataCheck"));
    // Starts disabled; the clear-data toggle below enables it.
    m_allUsersDataCheck->setEnabled(false);
    allUsersColumn->addWidget(m_allUsersDataCheck);
    optionsLayout->addLayout(allUsersColumn);
    add(options);

    m_selectionAlignment = new InstallerUi::SelectionAlignment(options, clearData, m_cleanupDescription,
                                                               m_allUsersDataCheck, nullptr, descriptionColumn,
                                                               allUsersColumn, nullptr);

    // Unchecking clear-data also clears the all-users box. That keeps allUsersDataChecked false
    // whenever clear-data is off.
    connect(clearData, &QCheckBox::toggled, this, [this](bool checked) {
        m_allUsersDataCheck->setEnabled(checked);
        if (!checked)
            m_allUsersDataCheck->setChecked(false);
        updateCleanupScopeHint();
    });
    connect(m_allUsersDataCheck, &QCheckBox::toggled, this, [this] { updateCleanupScopeHint(); });
    // The guard in retranslateUninstallPage passes here, because the titles were created above.
    retranslateUninstallPage();
    return body;
}

void InstallerWizard::retranslateUninstallPage()
{
    // Before the page is built the members are null, so language changes do nothing.
    if (!m_uninstallDirTitle)
        return;
    m_uninstallDirTitle->setText(tx("安装目录"));
    m_userDataDirTitle->setText(tx("Current User Data Directory"));
    m_allUsersDataCheck->setText(tx("Also Clear Application Data for Other Users"));
    // The clear-data box's text depends on both the language and the install scope, so the scope
    // is refreshed with the texts.
    refreshUninstallScope();
    m_cleanupScopeHint->setToolTip(tx("Clear all files in Tarsilon application data folders."));
    m_cleanupScopeHint->setFlyoutTitle(tx("Cleanup Scope"));
    m_cleanupDescription->setText(tx("The default download folder is kept. Files inside Tarsilon installation or "
                                     "application data folders are cleared with those folders."));
    updateCleanupScopeHint();
}

void InstallerWizard::refreshUninstallPage()
{
    // This returns early if the page has not been built yet.
    if (!m_uninstallIntro)
        return;
    refreshUninstallScope();
    m_uninstallIntro->setText((m_uninstallForAllUsers
                                   ? tx("This will uninstall %1 for all users on this computer.\nThe installation folder "
                                        "and all files inside it will be deleted.\nAdministrator privileges are required.")
                                   : tx("This will uninstall %1 for the current user only.\nThe installation folder and "
                                        "all files inside it will be deleted."))
                                  .arg(m_manifest.displayName));
    // When no install state is known yet, the path typed on the directory page is shown instead.
    QString installDir = m_installState.installDir;
    if (installDir.isEmpty() && m_installDirEdit)
        installDir = givenPath(m_installDirEdit->text());
    m_uninstallDirLabel->setText(QDir::toNativeSeparators(installDir));
    m_userDataDirLabel->setText(QDir::toNativeSeparators(userDataRoot()));
    updateCleanupScopeHint();
}

void InstallerWizard::updateCleanupScopeHint()
{
    if (!m_cleanupScopeHint)
        return;
    const auto* clearData = qobject_cast<QCheckBox*>(m_clearUserDataCheck);
    const bool data = clearData && clearData->isChecked();
    const bool allUsers = data && m_allUsersDataCheck && m_allUsersDataCheck->isChecked();
    // allUsers implies data. Example: with clear-data checked on a machine installation and the
    // all-users box unchecked, the second text is chosen.
    QString text = allUsers                         ? tx("Scope: all users and shared Tarsilon data on this computer.")
                   : data && m_uninstallForAllUsers ? tx("Scope: this user and shared Tarsilon data on this computer.")
                   : data                           ? tx("Scope: this user's Tarsilon data.")
                                                    : tx("Application data cleanup is not selected.");
    text += QStringLiteral("\n\n")
            + tx("Remove: settings, recent items, download history, caches, updates, logs, crash reports, internal "
                 "copies of imported assets, and this user's saved sign-in credentials.\n\nAll files inside Tarsilon "
                 "installation and application data folders are cleared with those folders. Keep the default "
                 "download folder and files outside these folders.");
    // The note about other users' saved sign-ins appears only for an all-users cleanup.
    if (allUsers)
        text += QStringLiteral("\n\n")
                + tx("This version keeps other users' saved Vespira sign-in information, including their automatic "
                     "sign-in setting.");
    m_cleanupScopeHint->setFlyoutBody(text);
}

// What the page offers follows the installation: for every account (machine) or for this user only. Other
// users' data can be cleared only from a machine installation's uninstall run as root.
void InstallerWizard::refreshUninstallScope()
{
    // Uses the same fallback to the typed directory as refreshUninstallPage, so both agree on the
    // install scope.
    QString installDir = m_installState.installDir;
    if (installDir.isEmpty() && m_installDirEdit)
        installDir = givenPath(m_installDirEdit->text());
    m_uninstallForAllUsers = isMachineInstallation(m_manifest, installDir);
    if (auto* clearData = qobject_cast<QCheckBox*>(m_clearUserDataCheck))
        clearData->setText(m_uninstallForAllUsers ? tx("Clear Application Data for This User and This PC")
                                                  : tx("Clear Application Data for This User"));
    // The all-users box is offered only for a machine installation run as root. Otherwise it is
    // unchecked as well as hidden, so no earlier check carries into the run.
    const bool otherUsers = m_uninstallForAllUsers && tarsilon::os::Elevation::isElevated();
    if (!otherUsers)
        m_allUsersDataCheck->setChecked(false);
    m_allUsersDataCheck->setVisible(otherUsers);
}

bool InstallerWizard::clearUserDataChecked() const
{
    const auto* clearData = qobject_cast<QCheckBox*>(m_clearUserDataCheck);
    return clearData && clearData->isChecked();
}

bool InstallerWizard::allUsersDataChecked() const
{
    // This is never true unless clear-data is checked too.
    return clearUserDataChecked() && m_allUsersDataCheck && m_allUsersDataCheck->isChecked();
}
