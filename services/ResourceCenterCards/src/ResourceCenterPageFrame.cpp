/*
 * Builds the page skeleton: a transparent frame whose vertical layout stacks a header widget over
 * a body widget, each with its own vertical layout for content added later. It also builds the
 * toolbar separator slot.
 */
#include "ResourceCenterPageFrame.h"

#include <UxWidgets/UxSeparator.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

ResourceCenterPageFrame::ResourceCenterPageFrame(QWidget* parent)
    : QWidget(parent)
{
    // The frame paints no background of its own, so whatever is behind it shows through.
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    // An 8 px top margin, with 24 px between header and body.
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(24);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("ResourceCenterPageHeader"));
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_headerLayout = new QVBoxLayout(m_header);
    m_headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->setSpacing(24);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("ResourceCenterPageBody"));
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(24);

    // The header gets stretch 0 and the body stretch 1, so all extra height goes to the body.
    outer->addWidget(m_header, 0);
    outer->addWidget(m_body, 1);
}

QWidget* createResourceCenterToolbarSeparator(const QString& name)
{
    // The slot is created without a parent; the caller takes ownership when it adds the slot to a
    // layout.
    auto* slot = new QWidget;
    slot->setObjectName(name + QStringLiteral("Slot"));
    // Transparent for mouse events, so clicks pass through to the toolbar behind.
    slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    slot->setFixedWidth(16);
    slot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // 8 px of spacing plus a 1 px line plus 7 px of spacing adds up to the fixed 16 px width.
    layout->addSpacing(8);
    auto* separator = new UxSeparator(Qt::Vertical, slot);
    separator->setObjectName(name);
    separator->setMargin(8);
    separator->setFixedWidth(1);
    layout->addWidget(separator);
    layout->addSpacing(7);
    return slot;
}

#include "moc_ResourceCenterPageFrame.cpp"
