#pragma once

#include <QCheckBox>

// A check box in the library's look: a rounded 18 px box, filled with the accent and a check mark when
// checked, and the theme's text colours. Behaviour and signals are QCheckBox's.
class UxCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit UxCheckBox(QWidget* parent = nullptr);
    explicit UxCheckBox(const QString& text, QWidget* parent = nullptr);
    ~UxCheckBox() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};
