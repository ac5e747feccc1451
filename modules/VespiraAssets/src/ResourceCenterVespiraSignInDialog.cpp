/*
 * Builds a fixed-size password sign-in dialog and runs one login at a time. The dialog has a
 * server line, user name and password fields, two saving options, an error line and a sign-in
 * button. submit() checks the fields, passes an Attempt to the Submit callback and keeps the
 * operation id it returns. setSigningIn() then locks the form until handleLoginFinished() receives
 * the session's answer for that same id. updateSignInButton() and updateRememberOptions()
 * recompute the enabled states from m_busy, the field text, m_storageAvailable and the remember
 * box, and each path that changes those inputs calls them. A successful answer sets m_signedIn and
 * accepts the dialog; a failure shows a message from signInFailurePresentation() and moves focus.
 */
#include "ResourceCenterVespiraSignInDialog.h"

#include "VespiraPresentation.h"

#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxWrapLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSelectorWidget.h>
#include <UxWidgets/UxTheme.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

using namespace ResourceCenterVespira;

namespace {

// Labels are set to plain text so that user names, hosts and translated strings containing markup
// characters are shown literally and not parsed as rich text.
UxLabel* plainLabel(const QString& text, int style, QWidget* parent)
{
    auto* label = new UxLabel(parent);
    label->setTextStyle(style);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

// The widgets are laid out first, then the signals are wired, then the size is fixed and the
// button state computed, because the size hints and updateSignInButton() read widgets that must
// already exist. session may be null; then nothing is connected to handleLoginFinished() and the
// server line stays empty.
ResourceCenterVespiraSignInDialog::ResourceCenterVespiraSignInDialog(AccountSessionPort* session, Submit submit,
                                                                     QWidget* parent)
    : UxDialog(parent)
    , m_submit(std::move(submit))
{
    setObjectName(QStringLiteral("ResourceCenterVespiraSignInDialog"));
    setWindowTitle(tr("Sign In to Vespira"));
    setModality(1);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(32, 20, 32, 32);
    layout->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(16);
    auto* icon = new UxIconLabel(UxIcon::getFluentIcon(59219, 36, 36, 36), central);
    icon->setFixedSize(36, 36);
    icon->setIconSize(QSize(36, 36));
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addWidget(plainLabel(QStringLiteral("Vespira"), 5, central), 0, Qt::AlignVCenter);
    header->addStretch(1);
    layout->addLayout(header);

    // The server's host may be one long run (dotted labels break nowhere): it wraps inside itself.
    m_server = new UxWrapLabel(central);
    m_server->setTextStyle(1);
    m_server->setTextFormat(Qt::PlainText);
    m_server->setObjectName(QStringLiteral("VespiraSignInServerLine"));
    m_server->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(4));
    layout->addWidget(m_server);

    auto* selector = new UxSelectorWidget(central);
    selector->setSubtle(true);
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(12, 12, 12, 0);
    form->setSpacing(0);
    form->addWidget(plainLabel(tr("Email / Phone / Username"), 2, page));
    form->addSpacing(8);
    m_userName = new UxLineEdit(page);
    m_userName->setObjectName(QStringLiteral("VespiraSignInUserName"));
    m_userName->setPlaceholderText(tr("Enter email, phone, or username"));
    m_userName->setClearButtonEnabled(true);
    form->addWidget(m_userName);
    form->addSpacing(16);
    form->addWidget(plainLabel(tr("Password"), 2, page));
    form->addSpacing(8);
    m_password = new UxLineEdit(page);
    m_password->setObjectName(QStringLiteral("VespiraSignInPassword"));
    m_password->setPlaceholderText(tr("Enter password"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addWidget(m_password);
    form->addSpacing(12);
    m_remember = new UxCheckBox(tr("Remember Password"), page);
    m_remember->setObjectName(QStringLiteral("VespiraSignInRemember"));
    form->addWidget(m_remember);
    form->addSpacing(8);
    m_automatic = new UxCheckBox(tr("Sign In Automatically"), page);
    m_automatic->setObjectName(QStringLiteral("VespiraSignInAutomatic"));
    // Starts disabled; updateRememberOptions() enables it only while the dialog is not busy,
    // storage is available and Remember Password is checked.
    m_automatic->setEnabled(false);
    form->addWidget(m_automatic);
    m_storageNote = plainLabel(tr("Secure credential storage is unavailable on this device, so the password "
                                  "cannot be remembered."),
                               1, page);
    m_storageNote->setObjectName(QStringLiteral("VespiraSignInStorageNote"));
    m_storageNote->setWordWrap(true);
    m_storageNote->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(4));
    // Stays hidden until setCredentialStorageAvailable(false) shows it.
    m_storageNote->hide();
    form->addWidget(m_storageNote);
    form->addSpacing(8);
    m_error = plainLabel(QString(), 1, page);
    m_error->setObjectName(QStringLiteral("VespiraSignInError"));
    m_error->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(69));
    m_error->setWordWrap(true);
    m_error->setMinimumHeight(16);
    form->addWidget(m_error);
    form->addSpacing(20);
    m_signIn = new UxPushButton(tr("Sign In"), page);
    m_signIn->setObjectName(QStringLiteral("VespiraSignInButton"));
    m_signIn->setPrimary(true);
    m_signIn->setDensity(1);
    // Starts disabled; it becomes enabled once the trimmed user name and the password are both
    // non-empty, checked at the end of the constructor and on each text change.
    m_signIn->setEnabled(false);
    // Enter in the form activates this button while it is enabled.
    m_signIn->setDefault(true);
    m_signIn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->addWidget(m_signIn);
    form->addStretch(1);
    selector->addSelector(tr("Password Sign-In"), page);
    selector->setCurrentIndex(0);
    // The selector sizes itself by its selector row; the form needs its own height below it.
    selector->setMinimumHeight(page->sizeHint().height() + 48);
    layout->addWidget(selector);
    setCentralWidget(central);

    connect(m_remember, &QAbstractButton::toggled, this, &ResourceCenterVespiraSignInDialog::updateRememberOptions);
    connect(m_signIn, &QAbstractButton::clicked, this, &ResourceCenterVespiraSignInDialog::submit);
    connect(m_userName, &QLineEdit::textChanged, this, &ResourceCenterVespiraSignInDialog::updateSignInButton);
    connect(m_password, &QLineEdit::textChanged, this, &ResourceCenterVespiraSignInDialog::updateSignInButton);
    if (session) {
        connect(session, &AccountSessionPort::loginFinished, this,
                &ResourceCenterVespiraSignInDialog::handleLoginFinished);
        connect(session, &AccountSessionPort::sessionSnapshotChanged, this,
                &ResourceCenterVespiraSignInDialog::updateServerLine);
        // Fills the server line at once from the current snapshot; later snapshots arrive through
        // the connection above.
        updateServerLine(session->sessionSnapshot());
    }
    setTabOrder(m_userName, m_password);
    setTabOrder(m_password, m_remember);
    setTabOrder(m_remember, m_automatic);
    setTabOrder(m_automatic, m_signIn);
    const int titleBar = getTitleBar() ? getTitleBar()->sizeHint().height() : 0;
    // The width is fixed at 480. The height is the largest of three values: the dialog's hint, the
    // central hint plus the title bar, and 460. For example, a central hint of 400 plus a 32-pixel
    // title bar gives 432; with a dialog hint of 420 the height becomes 460.
    setFixedSize(480, qMax(qMax(sizeHint().height(), central->sizeHint().height() + titleBar), 460));
    updateSignInButton();
}

// When switching is true, the fields keep their current text and automatic sign-in ends up off.
// Otherwise both fields take the saved values. Remember is checked in both cases.
void ResourceCenterVespiraSignInDialog::prefill(const QString& userName, const QString& password, bool automaticSignIn,
                                                bool switching)
{
    if (!switching) {
        m_userName->setText(userName);
        m_password->setText(password);
    }
    m_remember->setChecked(true);
    // Called explicitly because setChecked(true) emits no toggled signal when the box is already
    // checked, and m_automatic must be enabled before its checked state is set.
    updateRememberOptions();
    m_automatic->setChecked(!switching && automaticSignIn);
}

void ResourceCenterVespiraSignInDialog::setCredentialStorageAvailable(bool available)
{
    m_storageAvailable = available;
    m_storageNote->setVisible(!available);
    if (!available) {
        m_remember->setChecked(false);
        m_automatic->setChecked(false);
    }
    // Called explicitly because unchecking an already unchecked box emits nothing, yet both
    // enabled states depend on the changed m_storageAvailable.
    updateRememberOptions();
}

void ResourceCenterVespiraSignInDialog::clearPassword()
{
    m_password->clear();
}

// With focusUserName true, the user name is focused and its text selected. Otherwise the password
// gets focus only when it is empty and the user name holds non-blank text; every other case
// focuses the user name without selecting.
void ResourceCenterVespiraSignInDialog::focusFields(bool focusUserName)
{
    if (focusUserName) {
        m_userName->setFocus(Qt::OtherFocusReason);
        m_userName->selectAll();
    } else if (m_password->text().isEmpty() && !m_userName->text().trimmed().isEmpty()) {
        m_password->setFocus(Qt::OtherFocusReason);
    } else {
        m_userName->setFocus(Qt::OtherFocusReason);
    }
}

// Builds "Server: region · host". serviceRegion 1 to 5 indexes Regions, so 3 gives Europe; any
// other value, such as 0 or 6, shows Custom. When QUrl finds no host in the trimmed apiBaseUrl,
// for example a bare name without a scheme, the trimmed text is shown as typed.
QString ResourceCenterVespiraSignInDialog::serverLineText(const SessionSnapshot& snapshot)
{
    const QString url = snapshot.apiBaseUrl.trimmed();
    const QString host = QUrl(url).host(QUrl::FullyDecoded);
    static const char* const Regions[] = {"Auto", "China", "Europe", "Japan", "North America"};
    const int region = snapshot.serviceRegion;
    const QString label = region >= 1 && region <= 5
                              ? QCoreApplication::translate("VespiraRegion", Regions[region - 1])
                              : QCoreApplication::translate("VespiraRegion", "Custom");
    return tr("Server: %1 · %2").arg(label, host.isEmpty() ? url : host);
}

void ResourceCenterVespiraSignInDialog::updateServerLine(const SessionSnapshot& snapshot)
{
    m_server->setText(serverLineText(snapshot));
}

void ResourceCenterVespiraSignInDialog::updateSignInButton()
{
    // Enabling the button clears m_error, so an old message disappears once both fields are filled
    // again. While busy the button stays disabled whatever the text.
    const bool enabled = !m_busy && !m_userName->text().trimmed().isEmpty() && !m_password->text().isEmpty();
    if (enabled)
        m_error->clear();
    m_signIn->setEnabled(enabled);
}

void ResourceCenterVespiraSignInDialog::updateRememberOptions()
{
    // Automatic sign-in is offered only on top of a remembered password, so unchecking Remember
    // also unchecks it.
    m_remember->setEnabled(!m_busy && m_storageAvailable);
    m_automatic->setEnabled(!m_busy && m_storageAvailable && m_remember->isChecked());
    if (!m_remember->isChecked())
        m_automatic->setChecked(false);
}

void ResourceCenterVespiraSignInDialog::setSigningIn(bool busy)
{
    // The close button, Escape and both fields follow busy, and the two update helpers then
    // recompute the checkboxes and the button from m_busy.
    m_busy = busy;
    if (QAbstractButton* close = getTitleBarButton(4))
        close->setEnabled(!busy);
    setEscapeKeyEnabled(!busy);
    m_userName->setEnabled(!busy);
    m_password->setEnabled(!busy);
    m_signIn->setText(busy ? tr("Signing in...") : tr("Sign In"));
    updateRememberOptions();
    updateSignInButton();
}

void ResourceCenterVespiraSignInDialog::submit()
{
    // A second activation while a login is pending is ignored, so only one operation id is ever
    // tracked.
    if (m_busy)
        return;
    Attempt attempt;
    attempt.userName = m_userName->text().trimmed();
    attempt.password = m_password->text();
    if (attempt.userName.isEmpty() || attempt.password.isEmpty()) {
        m_error->setText(signInFailurePresentation(QStringLiteral("LOGIN_INPUT_REQUIRED")).message);
        return;
    }
    // Each option counts only if its box is both visible and checked; automatic sign-in also
    // requires rememberPassword.
    attempt.rememberPassword = m_remember->isVisible() && m_remember->isChecked();
    attempt.automaticSignIn = attempt.rememberPassword && m_automatic->isVisible() && m_automatic->isChecked();
    m_error->clear();
    setSigningIn(true);
    // A missing callback is treated like a request that did not start, since both give an empty
    // id.
    m_operationId = m_submit ? m_submit(attempt) : QString();
    if (m_operationId.isEmpty()) {
        // The busy state is left before the message is set. setSigningIn() runs
        // updateSignInButton(), which clears m_error when the fields are filled, so the reverse
        // order would erase the text.
        setSigningIn(false);
        m_error->setText(signInFailurePresentation(QStringLiteral("LOGIN_REQUEST_NOT_STARTED")).message);
    }
}

void ResourceCenterVespiraSignInDialog::handleLoginFinished(const LoginResult& result)
{
    // Answers for other operations, and answers that arrive while none is pending, are ignored.
    if (m_operationId.isEmpty() || result.operationId != m_operationId)
        return;
    // The id is cleared first, so a repeated answer for the same operation is dropped.
    m_operationId.clear();
    // The form is unlocked before the failure text is written, so updateSignInButton() cannot
    // clear that text.
    setSigningIn(false);
    if (result.status == OperationSucceeded) {
        m_signedIn = true;
        accept();
        return;
    }
    const SignInFailurePresentation failure = signInFailurePresentation(result.error.code);
    m_error->setText(failure.message);
    // Clearing the password emits textChanged, which disables the button but leaves the message in
    // place.
    if (failure.credentialsProblem)
        m_password->clear();
    // For failure.kind 2 the user name is focused and selected. Other kinds focus the password and
    // select it only when text remains.
    if (failure.kind == 2) {
        m_userName->setFocus(Qt::OtherFocusReason);
        m_userName->selectAll();
    } else {
        m_password->setFocus(Qt::OtherFocusReason);
        if (!m_password->text().isEmpty())
            m_password->selectAll();
    }
    m_userName->setEnabled(true);
}

#include "moc_ResourceCenterVespiraSignInDialog.cpp"
