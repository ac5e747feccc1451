/*
 * A flyout that turns each close into a finished signal carrying the close reason.
 */
#include <UxWidgets/UxResultFlyout.h>

UxResultFlyout::UxResultFlyout(QWidget* anchor, bool lightDismiss, QWidget* parent)
    : UxFlyout(anchor, lightDismiss, parent)
{
}

void UxResultFlyout::onClosed(int reason)
{
    emit finished(reason);
}

#include "UxWidgets/moc_UxResultFlyout.cpp"
