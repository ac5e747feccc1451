#pragma once

#include <QLabel>

// A label whose text and object name are `name`: an item the tests find again by name.
inline QLabel* item(const QString& name)
{
    auto* label = new QLabel(name);
    label->setObjectName(name);
    return label;
}
