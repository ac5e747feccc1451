#pragma once

#include <QStringList>
#include <QWidget>

class UxCard;
class UxCheckBox;
class UxComboBox;
class UxHyperlinkButton;
class UxLabel;
class UxPushButton;

// The General settings page: updates, interface language and product notices on three cards. Reports user
// actions by signals; its controller (SettingGeneralController) reads and sets the controls directly.
class SettingGeneralPage : public QWidget
{
    Q_OBJECT
public:
    SettingGeneralPage();
    ~SettingGeneralPage() override;

    void retranslateUi();
    // Fills the language box with one item per non-blank code (data: the code) and selects `currentCode`
    // (exact match), else the first item. No signal is emitted.
    void setLanguageOptions(const QStringList& codes, const QString& currentCode);
    // Display text of `code`; `shared` when another code of the list has the same language.
    static QString languageDisplayText(const QString& code, bool shared);

    UxCard* updateCard() const { return m_updateCard; }
    UxCheckBox* autoCheckBox() const { return m_autoCheck; }
    UxLabel* versionValueLabel() const { return m_versionValue; }
    UxLabel* statusValueLabel() const { return m_statusValue; }
    UxPushButton* checkButton() const { return m_checkButton; }
    UxPushButton* ignoreButton() const { return m_ignoreButton; }
    UxHyperlinkButton* updateLogLink() const { return m_updateLogLink; }
    UxComboBox* languageBox() const { return m_languageBox; }
    UxHyperlinkButton* noticesLink() const { return m_noticesLink; }
    bool getCheckingShown() const { return m_checkingShown; }
    void setCheckingShown(bool shown) { m_checkingShown = shown; }

signals:
    void changed();
    void manualUpdateCheckRequested();
    void ignoreUpdateVersionToggled();
    void openUpdateLogRequested();
    void openThirdPartyReadmeRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    UxCard* m_updateCard = nullptr;
    UxCard* m_languageCard = nullptr;
    UxCard* m_aboutCard = nullptr;
    UxCheckBox* m_autoCheck = nullptr;
    UxLabel* m_versionCaption = nullptr;
    UxLabel* m_versionValue = nullptr;
    UxLabel* m_statusCaption = nullptr;
    UxLabel* m_statusValue = nullptr;
    UxPushButton* m_checkButton = nullptr;
    UxPushButton* m_ignoreButton = nullptr;
    UxHyperlinkButton* m_updateLogLink = nullptr;
    UxLabel* m_languageCaption = nullptr;
    UxComboBox* m_languageBox = nullptr;
    UxLabel* m_noticesText = nullptr;
    UxHyperlinkButton* m_noticesLink = nullptr;
    bool m_checkingShown = false;
};
