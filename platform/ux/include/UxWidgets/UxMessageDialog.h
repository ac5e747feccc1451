#pragma once

#include <UxWidgets/UxDialogPanel.h>

#include <QHash>
#include <QMessageBox>

class UxLabel;
class UxScrollArea;

// Width of a message dialog; its height follows the content, up to the screen's free height (the texts
// scroll beyond it).
enum UxMessageSizeType {
    UxMessageSizeCompact = 0,    // 360 px
    UxMessageSizeStandard = 1,   // 420 px
    UxMessageSizeWide = 2,       // 520 px
};

// A modal message: a title, a text and an optional second (smaller) text, with standard and custom buttons.
// exec() answers the id of the clicked button: the QMessageBox::StandardButton value of a standard button,
// the id of a custom one. Closing without a button answers the escape button: Cancel, else No, else the only
// button, else 0. All texts are shown as plain text, every character of them: a word wider than its line (a
// path, a name without spaces) wraps inside itself (UxWrapLabel). The text and the second text are selectable.
class UxMessageDialog : public UxDialogPanel
{
    Q_OBJECT
public:
    UxMessageDialog(const QString& title, const QString& text, const QString& secondText = QString(),
                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton, QWidget* parent = nullptr,
                    int sizeType = UxMessageSizeStandard);

    // Runs a message dialog and answers the clicked standard button; `parent` may be null.
    static QMessageBox::StandardButton showMessageDialog(QWidget* parent, const QString& title, const QString& text,
                                                         const QString& secondText,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton defaultButton,
                                                         int maskType = ParentMask,
                                                         int sizeType = UxMessageSizeStandard);

    void setMessageTitle(const QString& title);
    QString getMessageTitle() const;
    void setMessageText(const QString& text);
    QString getMessageText() const;
    void setMessageSecondText(const QString& text);
    QString getMessageSecondText() const;
    // Relabels a standard button.
    void setButtonText(QMessageBox::StandardButton button, const QString& text);
    // Refits the height to the content (after texts changed).
    void adjustDialogSize();

    int exec() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateStandardButtons();

    UxLabel* m_titleLabel = nullptr;
    UxLabel* m_textLabel = nullptr;
    UxLabel* m_secondLabel = nullptr;
    UxScrollArea* m_texts = nullptr;   // holds the three labels; scrolls only where the screen is too low
    QMessageBox::StandardButtons m_standardButtons;
    QHash<int, QString> m_customStandardTexts;
    int m_sizeType = UxMessageSizeStandard;
};
