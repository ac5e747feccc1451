#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QStackedWidget;

// Tab-like selectors above a page stack: one selector per page, the current one underlined in the accent
// colour. Clicking a selector makes its page current and emits `clicked`; setCurrentIndex does not.
class UxSelectorWidget : public QWidget
{
    Q_OBJECT
public:
    explicit UxSelectorWidget(QWidget* parent = nullptr);
    ~UxSelectorWidget() override;

    // Subtle: no panel behind the selectors.
    void setSubtle(bool subtle);
    bool getSubtle() const;

    // Adds a selector and its page (the page becomes a child of the stack); returns its index.
    int addSelector(const QString& text, QWidget* page);
    int getSelectorCount() const;
    void setSelectorText(int index, const QString& text);
    QString getSelectorText(int index) const;
    QWidget* getPage(int index) const;
    QAbstractButton* getSelectorButton(int index) const;

    // A count badge right of a selector's text (an accent-red capsule, "99+" above 99); 0 or less hides it.
    // Out-of-range indexes change nothing.
    void setSelectorBadge(int index, int count);
    int getSelectorBadge(int index) const;
    // Text style (UxTextStyle) of the selector texts; the checked selector is always drawn strong.
    void setSelectorTextStyle(int textStyle);
    int getSelectorTextStyle() const;
    // A widget between the selectors and the pages (a toolbar that serves every page). The selector widget
    // takes ownership; a previous header is deleted. Null removes the header.
    void setContentHeader(QWidget* header);
    QWidget* getContentHeader() const;

    // Out-of-range indexes change nothing.
    void setCurrentIndex(int index);
    int getCurrentIndex() const;

signals:
    void clicked(int index);
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void select(int index, bool byUser);

    QHBoxLayout* m_selectorRow;
    QStackedWidget* m_stack;
    QList<QAbstractButton*> m_selectors;
    QWidget* m_contentHeader = nullptr;
    int m_textStyle = 2;
    bool m_subtle = false;
};
