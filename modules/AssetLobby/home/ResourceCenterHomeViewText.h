#pragma once

#include <QCoreApplication>
#include <QString>

// Text helpers shared by the source files of ResourceCenterHomeView.

inline QString homeText(const char* text)
{
    return QCoreApplication::translate("ResourceCenterHomeView", text);
}

inline bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}
