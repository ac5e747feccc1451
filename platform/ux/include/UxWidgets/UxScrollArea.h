#pragma once

#include <QScrollArea>

// A scroll area in the library's look: no frame, a transparent viewport (the surface below shows through),
// thin themed scroll bars, the horizontal one off and the content resized with the area.
class UxScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit UxScrollArea(QWidget* parent = nullptr);
    ~UxScrollArea() override;

    // Subtle: the scroll bars stay thin until hovered (on by default).
    void setSubtle(bool subtle);
    bool getSubtle() const;

private:
    void applyTheme();

    bool m_subtle = true;
};
