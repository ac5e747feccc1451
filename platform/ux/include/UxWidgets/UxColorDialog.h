#pragma once

#include <QColor>
#include <QColorDialog>
#include <QList>

// The library's colour picker: a modal colour dialog (never the desktop's native one) with an optional
// alpha channel and a list of custom colours that is set before exec and read back after it.
class UxColorDialog : public QColorDialog
{
    Q_OBJECT
public:
    static constexpr int MaxCustomColorCount = 16;

    explicit UxColorDialog(const QColor& initial = QColor(), QWidget* parent = nullptr);
    ~UxColorDialog() override;

    void setAlphaEnabled(bool enabled);
    bool isAlphaEnabled() const;
    // At most 16 valid colours are kept, in order.
    void setCustomColors(const QList<QColor>& colors);
    // The custom colours as the dialog holds them now (the user may have added some).
    QList<QColor> getCustomColors() const;
    // The colour chosen when the dialog was accepted; invalid before that or after a rejection.
    QColor getSelectedColor() const;
};
