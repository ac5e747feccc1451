#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class UxLabel;

// A settings card that folds: a clickable header (16 px icon, title, chevron) and a body of widgets
// below it, shown while the card is expanded. Collapsed at construction.
class UxCardExpander : public QWidget
{
    Q_OBJECT
public:
    explicit UxCardExpander(const QIcon& icon = QIcon(), const QString& title = QString(), QWidget* parent = nullptr);
    ~UxCardExpander() override;

    void setTitle(const QString& title);
    QString getTitle() const;
    void setIcon(const QIcon& icon);
    // Dimmed: icon and title in the secondary text colour.
    void setAllTitleDimmed(bool dimmed);
    bool getAllTitleDimmed() const;

    // Appends a widget to the body; it becomes a child of the card.
    void addBodyWidget(QWidget* widget);
    QList<QWidget*> getBodyWidgets() const;
    void setBodyExpand(bool expanded);
    bool isBodyExpanded() const;
    // The header area that toggles the body on click, in the card's coordinates.
    QRect headerRect() const;

signals:
    void bodyExpandChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyTitleStyle();

    QIcon m_icon;
    QWidget* m_header = nullptr;
    QLabel* m_iconLabel = nullptr;
    UxLabel* m_titleLabel = nullptr;
    QLabel* m_chevron = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QList<QPointer<QWidget>> m_bodyWidgets;
    bool m_expanded = false;
    bool m_dimmed = false;
};
