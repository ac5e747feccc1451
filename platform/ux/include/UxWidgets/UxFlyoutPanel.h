#pragma once

#include <UxWidgets/UxResultFlyout.h>

// How a flyout panel is built from one record.
struct UxFlyoutOptions
{
    // Option values.
    enum : int {
        NoOption = 0,
        FollowBoundaryWindow = 5,  // keeps its place relative to the boundary's window while it moves
    };
    QWidget* anchor = nullptr;
    QWidget* boundary = nullptr;
    int option = NoOption;
    bool lightDismiss = true;
    int placement = UxFlyout::Bottom;
    QPoint offset;
    int boundaryInset = 0;
};

// A result flyout holding one content panel (the central widget), on the translucent flyout surface.
class UxFlyoutPanel : public UxResultFlyout
{
    Q_OBJECT
public:
    UxFlyoutPanel(QWidget* anchor, bool lightDismiss, QWidget* parent = nullptr);
    // The panel becomes the central widget.
    UxFlyoutPanel(QWidget* anchor, QWidget* contentPanel, bool lightDismiss, QWidget* parent = nullptr);
    explicit UxFlyoutPanel(const UxFlyoutOptions& options, QWidget* parent = nullptr);

    void setCentralWidget(QWidget* widget) override;
};
