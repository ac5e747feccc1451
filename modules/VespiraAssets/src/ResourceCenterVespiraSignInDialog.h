#pragma once

#include "AccountSessionPort.h"

#include <UxWidgets/UxDialog.h>

#include <functional>

class UxCheckBox;
class UxLabel;
class UxLineEdit;
class UxPushButton;

// The password sign-in dialog of the cloud page. It validates its fields, submits through `submit`
// (which answers the login operation id, empty when the request did not start) and stays busy until the
// session answers that operation: the close button, Escape and the fields are disabled meanwhile.
class ResourceCenterVespiraSignInDialog : public UxDialog
{
    Q_OBJECT
public:
    struct Attempt
    {
        QString userName; // trimmed
        QString password;
        bool rememberPassword = false;
        bool automaticSignIn = false;
    };
    using Submit = std::function<QString(const Attempt& attempt)>;

    ResourceCenterVespiraSignInDialog(AccountSessionPort* session, Submit submit, QWidget* parent = nullptr);

    // Fills the fields from a saved sign-in (switching: empty fields, automatic sign-in off).
    void prefill(const QString& userName, const QString& password, bool automaticSignIn, bool switching);
    // Disables both saving options and says why, when the credential store cannot be used.
    void setCredentialStorageAvailable(bool available);
    void clearPassword();
    void focusFields(bool focusUserName);

    QString operationId() const { return m_operationId; }
    bool isSigningIn() const { return m_busy; }
    bool isSignedIn() const { return m_signedIn; }

    UxLineEdit* userNameEdit() const { return m_userName; }
    UxLineEdit* passwordEdit() const { return m_password; }
    UxCheckBox* rememberPasswordBox() const { return m_remember; }
    UxCheckBox* automaticSignInBox() const { return m_automatic; }
    UxLabel* errorLine() const { return m_error; }
    UxLabel* serverLine() const { return m_server; }
    UxLabel* storageNote() const { return m_storageNote; }
    UxPushButton* signInButton() const { return m_signIn; }

    static QString serverLineText(const ResourceCenterVespira::SessionSnapshot& snapshot);

private:
    void updateServerLine(const ResourceCenterVespira::SessionSnapshot& snapshot);
    void updateSignInButton();
    void updateRememberOptions();
    void setSigningIn(bool busy);
    void submit();
    void handleLoginFinished(const ResourceCenterVespira::LoginResult& result);

    Submit m_submit;
    UxLineEdit* m_userName = nullptr;
    UxLineEdit* m_password = nullptr;
    UxCheckBox* m_remember = nullptr;
    UxCheckBox* m_automatic = nullptr;
    UxLabel* m_storageNote = nullptr;
    UxLabel* m_error = nullptr;
    UxLabel* m_server = nullptr;
    UxPushButton* m_signIn = nullptr;
    QString m_operationId;
    bool m_busy = false;
    bool m_signedIn = false;
    bool m_storageAvailable = true;
};
