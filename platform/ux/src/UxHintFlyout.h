#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

// The flyout window of UxHintButton: a frameless rounded panel holding one content widget and an
// optional close button. A popup window when light dismiss is on, a tool window otherwise.
class UxHintFlyout : public QWidget
{
    Q_OBJECT
public:
    explicit UxHintFlyout(QWidget* owner);

    void setLightDismiss(bool enabled);
    void setCloseButtonVisible(bool visible);
    void setContentWidget(QWidget* widget);
    QWidget* getContentWidget() const;

signals:
    void visibilityChanged(bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_content;
    QVBoxLayout* m_layout;
    QToolButton* m_close;
    bool m_lightDismiss = true;
};
