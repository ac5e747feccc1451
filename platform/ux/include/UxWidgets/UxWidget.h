#pragma once

#include <QWidget>

// A plain container widget; it paints nothing, so the window's own background shows through.
class UxWidget : public QWidget
{
    Q_OBJECT
public:
    explicit UxWidget(QWidget* parent = nullptr);
};
