#pragma once

#include <QCoreApplication>
#include <QString>

// A helper shared by several files: it lives in a header, not in the files that call it.
inline QString headerText(const char* text)
{
    return QCoreApplication::translate("HeaderContext", text);
}
