#pragma once

#include <QPointer>
#include <QWidget>

// A rounded surface that holds one central widget (which brings its own layout). Subtle containers draw
// nothing; otherwise the card fill and stroke of the theme are drawn behind the content.
class UxContainer : public QWidget
{
    Q_OBJECT
public:
    explicit UxContainer(QWidget* parent = nullptr);
    ~UxContainer() override;

    void setSubtle(bool subtle);
    bool getSubtle() const;
    // The content; it becomes a child of the container. A previous central widget is deleted.
    void setCentralWidget(QWidget* widget);
    QWidget* getCentralWidget() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_central;
    bool m_subtle = false;
};
