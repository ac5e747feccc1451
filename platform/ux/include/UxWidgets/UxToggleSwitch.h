#pragma once

#include <QAbstractButton>

// An on/off switch in the library's look: a capsule track with a round knob, filled with the accent
// while on, and its state text ("On"/"Off") to the right unless hidden. It is a checkable button:
// clicks, Space, `toggled(bool)`, `setChecked` (with signals blocked by the caller when it must stay
// quiet) and the accessible name behave as on any QAbstractButton. The button text, when set, replaces
// the state text.
class UxToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit UxToggleSwitch(QWidget* parent = nullptr);
    ~UxToggleSwitch() override;

    // Shows or hides the switch's own text; hidden, the switch is only its track.
    void setTextVisible(bool visible);
    bool getTextVisible() const;

    // The text shown beside the track: the button text when set, else the state text.
    QString displayText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;

private:
    bool m_textVisible = true;
};
