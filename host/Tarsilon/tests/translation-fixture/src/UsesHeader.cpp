// Calls a helper defined in a header that it includes through another header.
#include "Chain.h"

#include <QStringList>

QStringList fromHeader()
{
    return {headerText("Shown through a header"),
            headerText("Remove from Recent")};
}
