#pragma once

#include <UxWidgets/UxDialog.h>

#include <QList>

class UxPushButton;
class QHBoxLayout;
class QVBoxLayout;

// Semantic roles of custom dialog buttons.
enum UxActionSemanticRole {
    UxActionSemanticNone = 0,
    UxActionSemanticDestructive = 1,   // drawn in the destructive colour
};

// A dialog with a content area and a footer of custom buttons. A button's id is the dialog's result when it
// is clicked (with automatic closing on, the default).
class UxDialogPanel : public UxDialog
{
    Q_OBJECT
public:
    explicit UxDialogPanel(QWidget* parent = nullptr);

    // The content above the button footer.
    void setCentralWidget(QWidget* widget) override;
    QWidget* getCentralWidget() const override;

    // Adds a footer button. `role` orders the buttons left to right (ascending; equal roles keep the order of
    // adding). Answers the button; the panel owns it.
    // `semanticRole` is a UxActionSemanticRole.
    UxPushButton* addCustomButton(const QString& text, int id, int role = 0, int semanticRole = UxActionSemanticNone);
    UxPushButton* getCustomButton(int id) const;
    QList<int> getCustomButtonIds() const;
    void removeCustomButton(int id);
    // The button taken by Return / Enter, drawn as the primary button.
    void setDefaultButton(int id);
    int getDefaultButton() const;
    // With automatic closing off, a button click only emits buttonClicked.
    void setAutoClose(bool autoClose);
    bool getAutoClose() const;

signals:
    void buttonClicked(int id);

protected:
    bool activateDefaultButton() override;
    QWidget* contentArea() const;

private:
    struct ButtonEntry {
        int id;
        int role;
        int sequence;
        UxPushButton* button;
    };
    void relayoutButtons();
    void onButtonClicked(int id);

    QWidget* m_contentArea = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_footer = nullptr;
    QHBoxLayout* m_footerLayout = nullptr;
    QPointer<QWidget> m_content;
    QList<ButtonEntry> m_buttons;
    int m_sequence = 0;
    int m_defaultId = 0;
    bool m_hasDefault = false;
    bool m_autoClose = true;
};
