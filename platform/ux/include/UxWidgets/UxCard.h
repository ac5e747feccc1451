#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class UxLabel;

// A settings card: a header with a 16 px icon and a title, and one content widget below it, on the theme's
// card fill with a rounded stroke.
class UxCard : public QWidget
{
    Q_OBJECT
public:
    explicit UxCard(const QIcon& icon = QIcon(), const QString& title = QString(), QWidget* parent = nullptr);
    ~UxCard() override;

    void setTitle(const QString& title);
    QString getTitle() const;
    void setIcon(const QIcon& icon);
    // Subtle title: body text instead of the strong title text.
    void setSubtleTitleStyle(bool subtle);
    bool getSubtleTitleStyle() const;
    // Dimmed: icon and title in the secondary text colour.
    void setAllTitleDimmed(bool dimmed);
    bool getAllTitleDimmed() const;
    // The content; it becomes a child of the card. A previous content widget is deleted.
    void setContentWidget(QWidget* widget);
    QWidget* getContentWidget() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTitleStyle();

    QIcon m_icon;
    QLabel* m_iconLabel = nullptr;
    UxLabel* m_titleLabel = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    bool m_subtleTitle = false;
    bool m_dimmed = false;
};
