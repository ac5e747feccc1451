#pragma once

#include <QIcon>
#include <QWidget>

// Shows one icon at a given size, aligned in the widget; repaints on theme changes.
class UxIconLabel : public QWidget
{
    Q_OBJECT
public:
    explicit UxIconLabel(QWidget* parent = nullptr);
    explicit UxIconLabel(const QIcon& icon, QWidget* parent = nullptr);

    void setIcon(const QIcon& icon);
    QIcon getIcon() const;
    void setIconSize(const QSize& size);
    QSize getIconSize() const;
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment getAlignment() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
    QSize m_iconSize{16, 16};
    Qt::Alignment m_alignment = Qt::AlignCenter;
};
