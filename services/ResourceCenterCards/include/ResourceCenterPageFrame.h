#pragma once

#include <QWidget>

class QVBoxLayout;

// The outer shape of a resource-centre page: a header area (title, description, header actions) above a
// body area (toolbars and content). Pages add their widgets to the two exposed layouts.
class ResourceCenterPageFrame : public QWidget
{
    Q_OBJECT
public:
    explicit ResourceCenterPageFrame(QWidget* parent = nullptr);

    QWidget* headerWidget() const { return m_header; }
    QWidget* bodyWidget() const { return m_body; }
    QVBoxLayout* headerLayout() const { return m_headerLayout; }
    QVBoxLayout* bodyLayout() const { return m_bodyLayout; }

private:
    QWidget* m_header = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_headerLayout = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
};

// A toolbar separator of the resource-centre pages: a 16 px slot, transparent for the mouse, holding a
// one-pixel vertical line (8 px margins) named `name`; the slot is named `name` + "Slot".
QWidget* createResourceCenterToolbarSeparator(const QString& name);
