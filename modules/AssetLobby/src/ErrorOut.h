#pragma once

#include <QString>

// Stores text in the optional error out-parameter and returns false, for `return fail(error, ...);`.
inline bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}
