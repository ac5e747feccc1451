#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

class QTimer;
class QVBoxLayout;
class UxIconLabel;
class UxLabel;
class UxPushButton;

// The centred panel a resource-centre page shows instead of its list (loading, empty, no search result,
// signed out, error): an icon, a title, an optional description and an optional action button. A title
// holding "%1" is animated as a growing ellipsis while the panel is visible in a window that is not
// minimised; the filler keeps the title's width. Texts are plain text.
class ResourceCenterStateView : public QWidget
{
    Q_OBJECT
public:
    explicit ResourceCenterStateView(QWidget* parent = nullptr);

    void setTitleText(const QString& text);
    QString titleText() const;
    // Kind 1: full state with description and action; other kinds show the title alone.
    void setStateKind(int kind) { m_stateKind = kind; }
    int stateKind() const { return m_stateKind; }
    void setDescriptionText(const QString& text) { m_descriptionText = text; }
    void setActionText(const QString& text) { m_actionText = text; }
    void applyState();
    void setIcon(const QIcon& icon);
    // The title's colour in the plain kinds (default: theme system colour 4).
    void setStateColor(const QColor& color);
    void stopAnimation();
    bool isAnimating() const;

    UxPushButton* actionButton() const { return m_button; }
    UxLabel* titleLabel() const { return m_title; }
    UxLabel* descriptionLabel() const { return m_description; }
    UxIconLabel* iconLabel() const { return m_icon; }

    // The content's height at width `width`.
    int contentHeightForWidth(int width) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The animated filler for `dots` full stops (0..3), keeping the width of three.
    static QString ellipsisFiller(int dots);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void renderAnimatedTitle();
    void relayout();
    void tick();
    bool canAnimate() const;
    void startTimerIfAllowed();

    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    UxIconLabel* m_icon = nullptr;
    UxLabel* m_title = nullptr;
    UxLabel* m_description = nullptr;
    UxPushButton* m_button = nullptr;
    QTimer* m_timer = nullptr;
    int m_stateKind = 0;
    QString m_template;
    QString m_descriptionText;
    QString m_actionText;
    QColor m_stateColor;
    int m_dots = 0;
};
