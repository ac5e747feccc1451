#pragma once

#include <QRadioButton>

// A radio button in the library's look: an 18 px ring that shows an accent disc with a light centre when
// checked. Behaviour and signals are QRadioButton's (exclusive in a QButtonGroup).
class UxRadioButton : public QRadioButton
{
    Q_OBJECT
public:
    explicit UxRadioButton(QWidget* parent = nullptr);
    explicit UxRadioButton(const QString& text, QWidget* parent = nullptr);
    ~UxRadioButton() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};
