#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class UxFramelessWidget;

namespace ux {

// A window button of the title bar (minimise, maximise/restore, close, full screen), painted in code.
class TitleBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    TitleBarButton(int type, QWidget* parent);
    int type() const { return m_type; }
    void setAlternate(bool alternate);   // restore / leave-full-screen look
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int m_type;
    bool m_alternate = false;
    bool m_hover = false;
    // Focus given by the keyboard (Tab, Backtab): only that shows the hover look, not the focus a window
    // hands its first widget when it opens or is activated.
    bool m_keyboardFocus = false;
};

} // namespace ux

// The title bar of a UxFramelessWidget.
class UxTitleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 48;
    enum Slot { FarLeft = 0, Left = 1, Center = 2, Right = 3 };

    UxTitleBar(UxFramelessWidget* window, int buttons);

    void setSlotWidget(int slot, QWidget* widget, int spacing);
    QWidget* slotWidget(int slot) const;
    QAbstractButton* button(int type) const;
    void setIconVisible(bool visible);
    bool iconVisible() const;
    void setBackgroundMode(int mode);
    int backgroundMode() const { return m_backgroundMode; }
    void setOverlay(bool overlay);
    void updateWindowState();
    void retranslate();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTitle();

    UxFramelessWidget* m_window;
    QHBoxLayout* m_layout = nullptr;
    QWidget* m_holders[4] = {nullptr, nullptr, nullptr, nullptr};
    QPointer<QWidget> m_slots[4];
    QWidget* m_iconWidget = nullptr;
    QLabel* m_titleLabel = nullptr;
    ux::TitleBarButton* m_buttons[4] = {nullptr, nullptr, nullptr, nullptr};   // 8, 1, 2, 4
    bool m_iconVisible = false;
    int m_backgroundMode = 0;
    bool m_overlay = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
