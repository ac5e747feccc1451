#pragma once

#include <UxWidgets/UxPushButton.h>

#include <QPointer>

#include <functional>

class UxHintFlyout;

// A small hint button. Display mode 0 shows its tool tip on hover (the button is an info glyph); display
// mode 1 opens a flyout beside it on click, holding a content widget of the caller's. The flyout is a
// frameless popup in the theme's flyout colours; with light dismiss on, a click outside or Escape closes
// it. It stays inside its boundary widget (or the screen) when it would leave it.
class UxHintButton : public UxPushButton
{
    Q_OBJECT
public:
    enum DisplayMode {
        ToolTipMode = 0,
        FlyoutMode = 1,
    };
    // Where the flyout opens: 0 above, 1 left of, 2 below, 3 right of the button, centred on that side.
    enum FlyoutPlacement {
        FlyoutTop = 0,
        FlyoutLeft = 1,
        FlyoutBottom = 2,
        FlyoutRight = 3,
    };

    explicit UxHintButton(QWidget* parent = nullptr);
    ~UxHintButton() override;

    void setDisplayMode(int mode);
    int getDisplayMode() const;

    void setFlyoutPlacement(int placement);
    int getFlyoutPlacement() const;
    void setFlyoutCloseButtonVisible(bool visible);
    bool getFlyoutCloseButtonVisible() const;
    void setFlyoutLightDismiss(bool enabled);
    bool getFlyoutLightDismiss() const;
    // The widget the flyout shows; the flyout takes ownership and deletes the previous one.
    void setFlyoutContentWidget(QWidget* widget);
    QWidget* getFlyoutContentWidget() const;
    // A flyout of text: a title (strong body style) over a word-wrapped body, in a content widget the
    // button makes when either is set (object names "UxHintFlyoutTitle", "UxHintFlyoutBody"; an empty
    // title or body hides its label). A raw content widget set afterwards replaces it; setting a title or
    // body again brings the text content back.
    void setFlyoutTitle(const QString& title);
    QString getFlyoutTitle() const;
    void setFlyoutBody(const QString& body);
    QString getFlyoutBody() const;
    // The flyout keeps inside this widget's global rectangle (null: the screen).
    void setFlyoutBoundaryWidget(QWidget* widget);
    QWidget* getFlyoutBoundaryWidget() const;

    // Opens the flyout (display mode 1 with a content widget only); closing a closed flyout does nothing.
    void showFlyout();
    void closeFlyout();
    bool isFlyoutVisible() const;
    // The flyout window (null before it is first needed).
    QWidget* getFlyoutWindow() const;

    // Tool-tip mode with rich content: the factory makes a fresh widget each time the tool tip is
    // requested; it is shown in a tool-tip window beside the button and deleted when it hides. An empty
    // factory restores the plain text tool tip.
    void setToolTipWidgetFactory(std::function<QWidget*()> factory);
    bool hasToolTipWidgetFactory() const;
    // The tool-tip window while it is shown, else null.
    QWidget* getToolTipWidgetWindow() const;

signals:
    void flyoutVisibleChanged(bool visible);

protected:
    bool event(QEvent* event) override;

private:
    void showToolTipWidget();
    void hideToolTipWidget();
    UxHintFlyout* ensureFlyout();
    void placeFlyout();
    void refreshFlyoutText();

    int m_displayMode = ToolTipMode;
    int m_placement = FlyoutBottom;
    bool m_closeButton = true;
    bool m_lightDismiss = true;
    QPointer<QWidget> m_boundary;
    QPointer<UxHintFlyout> m_flyout;
    QString m_flyoutTitle;
    QString m_flyoutBody;
    QPointer<QWidget> m_textContent; // the title-and-body content while it is the flyout's
    std::function<QWidget*()> m_toolTipFactory;
    QPointer<QWidget> m_toolTipWindow;
};
