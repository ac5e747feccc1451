#pragma once

#include <QLineEdit>

// A single-line text field in the library's look: a rounded field with a hairline border that turns into
// an accent underline while it has the focus, and an optional clear button.
class UxLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit UxLineEdit(QWidget* parent = nullptr);
    ~UxLineEdit() override;

    // Shows a clear button while the field holds text (Qt's own clear action).
    void setClearButtonVisible(bool visible);
    bool getClearButtonVisible() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyPalette();
};
