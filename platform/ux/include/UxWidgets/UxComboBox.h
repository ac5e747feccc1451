#pragma once

#include <QComboBox>

// A drop-down list in the library's look: a rounded control-fill field with a chevron. Items, their data
// and the signals are QComboBox's; the popup list takes the library's font and theme. With no current item
// the placeholder text is drawn in the placeholder colour.
class UxComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit UxComboBox(QWidget* parent = nullptr);
    ~UxComboBox() override;

    // Index of the first item whose data (role `role`) equals `value` ignoring letter case; -1 when none.
    int findDataIgnoringCase(const QString& value, int role = Qt::UserRole) const;

    // Subtle: no fill or border until hovered (for boxes sitting on a bar of their own).
    void setSubtle(bool subtle);
    bool getSubtle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_subtle = false;
};
