#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

// One segment of a UxSegmentedControl.
struct UxSegmentedButtonItem {
    QString text;
    QVariant userData;
    QIcon icon;
    QString toolTip;
};

// A row of mutually exclusive segments, one of them current. A click or Left/Right/Home/End picks a segment.
// It is a plain QWidget, not a button: code that treats it like one recognises it by its class name.
class UxSegmentedControl : public QWidget
{
    Q_OBJECT
public:
    explicit UxSegmentedControl(QWidget* parent = nullptr);

    // Replaces the segments; the one whose data equals `current` becomes current (the first when none does).
    // Emits nothing.
    void setButtons(const QList<UxSegmentedButtonItem>& items, const QVariant& current = QVariant());
    int count() const;
    // The segment's data; an invalid QVariant outside 0..count()-1.
    QVariant buttonData(int index) const;
    int currentIndex() const;
    // Emits currentChanged when the index changes; out-of-range indexes are ignored.
    void setCurrentIndex(int index);

    QSize sizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect segmentRect(int index) const;
    int segmentAt(const QPoint& pos) const;

    QList<UxSegmentedButtonItem> m_items;
    int m_current = -1;
};
