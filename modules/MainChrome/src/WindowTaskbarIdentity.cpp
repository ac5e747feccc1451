/*
 * Gives a main window its desktop identity: applyTaskbarIdentity sets the process-wide desktop
 * file name if none is set, applyWindowIdentity then adds the native window icon, and both do
 * nothing until the widget has a native window.
 */
#include "WindowTaskbarIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QWidget>
#include <QWindow>

namespace WindowTaskbarIdentity {

namespace {

bool hasNativeWindow(QWidget* window)
{
    // A widget counts as native only once it is created and its QWindow has a nonzero id.
    return window && window->testAttribute(Qt::WA_WState_Created) && window->windowHandle()
        && window->windowHandle()->winId() != 0;
}

} // namespace

QString relaunchIconResource()
{
    const QString icon = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Resources/Icon/tarsilon_app.ico"));
    if (QFileInfo::exists(icon))
        return icon;
    return QCoreApplication::applicationFilePath();
}

void applyTaskbarIdentity(QWidget* window)
{
    if (!hasNativeWindow(window))
        return;
    if (QGuiApplication::desktopFileName().isEmpty())
        QGuiApplication::setDesktopFileName(DesktopFileName);
}

void applyWindowIdentity(QWidget* window)
{
    applyTaskbarIdentity(window);
    if (!hasNativeWindow(window))
        return;
    // The native icon only: the widget's own window icon stays the title-bar logo.
    QIcon icon(ApplicationIconResource);
    // An icon resource that fails to load has no sizes, so the widget's own window icon is used
    // instead.
    if (icon.availableSizes().isEmpty())
        icon = window->windowIcon();
    if (!icon.isNull())
        window->windowHandle()->setIcon(icon);
}

} // namespace WindowTaskbarIdentity
