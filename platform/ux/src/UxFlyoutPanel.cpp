/*
 * A flyout with the translucent background that can be built from an anchor, from an anchor plus
 * content, or from an options bundle. The constructors delegate to the first one, and the options
 * form applies its settings through the flyout's setters.
 */
#include <UxWidgets/UxFlyoutPanel.h>

UxFlyoutPanel::UxFlyoutPanel(QWidget* anchor, bool lightDismiss, QWidget* parent)
    : UxResultFlyout(anchor, lightDismiss, parent)
{
    setBackgroundEffect(Translucent);
}

UxFlyoutPanel::UxFlyoutPanel(QWidget* anchor, QWidget* contentPanel, bool lightDismiss, QWidget* parent)
    : UxFlyoutPanel(anchor, lightDismiss, parent)
{
    setCentralWidget(contentPanel);
}

UxFlyoutPanel::UxFlyoutPanel(const UxFlyoutOptions& options, QWidget* parent)
    : UxFlyoutPanel(options.anchor, options.lightDismiss, parent)
{
    setBoundaryWidget(options.boundary);
    setBoundaryInset(options.boundaryInset);
    setPlacement(options.placement);
    setOffset(options.offset);
    // Following is only switched on here; any other option leaves the flyout's default.
    if (options.option == UxFlyoutOptions::FollowBoundaryWindow)
        setFollowBoundaryWindow(true);
}

void UxFlyoutPanel::setCentralWidget(QWidget* widget)
{
    UxResultFlyout::setCentralWidget(widget);
    // Replacing the content while shown re-sizes and re-places the flyout at once.
    if (isVisible())
        refreshContentGeometry();
}

#include "UxWidgets/moc_UxFlyoutPanel.cpp"
