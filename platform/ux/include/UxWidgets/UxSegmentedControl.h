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

    // Subtle: no frame around the segments (for a control sitting on a bar of its own).
    void setSubtle(bool subtle);
    bool getSubtle() const;
    // What a segment shows: 0 its icon and its text, 1 its text only.
    void setDisplayPolicy(int policy);
    int getDisplayPolicy() const;
    QString buttonText(int index) const;
    // The first segment whose data equals `data`; -1 when none does.
    int findButtonByData(const QVariant& data) const;
    // Sets the tool tip of the segment found by its data; false when none has that data.
    bool setButtonToolTip(const QVariant& data, const QString& toolTip);
    QString buttonToolTip(int index) const;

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

    bool showsIcon(int index) const;

    QList<UxSegmentedButtonItem> m_items;
    int m_current = -1;
    bool m_subtle = false;
    int m_displayPolicy = 0;
};
