#pragma once

#include <QDoubleSpinBox>

// A number field in the library's look: a rounded field like UxLineEdit (accent underline while it has
// the focus) with small up and down chevrons at its right end. Range, decimals, single step, suffix,
// `valueChanged(double)` and keyboard stepping are QDoubleSpinBox's.
class UxDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit UxDoubleSpinBox(QWidget* parent = nullptr);
    ~UxDoubleSpinBox() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyPalette();
};
