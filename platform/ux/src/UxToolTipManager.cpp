#include <UxWidgets/UxToolTipManager.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include "UxPalette.h"

#include <QApplication>
#include <QToolTip>

namespace {
bool g_installed = false;
}

void UxToolTipManager::install(int mode)
{
    Q_UNUSED(mode);
    if (g_installed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    g_installed = true;
    QToolTip::setFont(UxTypography::getFont(1));
    QToolTip::setPalette(ux::themePalette());
    QObject::connect(UxTheme::getInstance(), &UxTheme::themeChanged, qApp,
                     [] { QToolTip::setPalette(ux::themePalette()); });
}

bool UxToolTipManager::isInstalled()
{
    return g_installed;
}
