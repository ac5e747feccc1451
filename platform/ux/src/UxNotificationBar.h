#pragma once

#include <UxWidgets/UxNotificationManager.h>

#include <QElapsedTimer>
#include <QWidget>

class QHBoxLayout;
class QTimer;
class QVariantAnimation;
class UxLabel;
class UxWrapLabel;

// One notification drawn over its host widget, in a native child window shaped to its rounded outline: it
// stays visible over native siblings (a render window embedded in the host) whatever the stacking of
// the plain widgets.
class UxNotificationBar : public QWidget
{
    Q_OBJECT
public:
    UxNotificationBar(int id, const MessageBarInfo& info, QWidget* host);

    int id() const { return m_id; }
    int type() const { return m_type; }
    void apply(const MessageBarInfo& info);
    void setTitle(const QString& title);
    void setBody(const QString& plain, const UxNotificationInlineText* inlineText);
    void setType(int type);
    void setActions(const QList<UxPushButton*>& buttons, bool keepOpenOnAction);
    bool ownsAction(QWidget* button) const;
    // Restarts the lifetime with `ms` (0 or below, or persistent: stays).
    void restartLifetime(int ms);
    int displayTime() const { return m_displayTime; }
    void attention();
    int preferredWidth(int available) const;
    int heightFor(int width) const;

signals:
    void closeRequested(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    int m_id;
    int m_type = UxNotificationInformation;
    bool m_persistent = false;
    int m_displayTime = 3000;
    int m_widthMode = 0;
    int m_maxWidth = 0;
    bool m_showIcon = true;
    UxLabel* m_title = nullptr;
    UxWrapLabel* m_body = nullptr;
    QWidget* m_actions = nullptr;
    QHBoxLayout* m_actionLayout = nullptr;
    QWidget* m_close = nullptr;
    QList<QPointer<UxPushButton>> m_buttons;
    QTimer* m_timer = nullptr;
    QElapsedTimer m_started;
    QVariantAnimation* m_flash = nullptr;
    qreal m_flashLevel = 0.0;
};
