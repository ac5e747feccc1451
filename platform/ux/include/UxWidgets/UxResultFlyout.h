#pragma once

#include <UxWidgets/UxFlyout.h>

// A flyout that reports each close: finished(int) is emitted whenever it closes, by light dismiss
// (UxFlyout::ClosedByLightDismiss) or by being hidden (UxFlyout::ClosedByHide).
class UxResultFlyout : public UxFlyout
{
    Q_OBJECT
public:
    explicit UxResultFlyout(QWidget* anchor = nullptr, bool lightDismiss = true, QWidget* parent = nullptr);

signals:
    void finished(int result);

protected:
    void onClosed(int reason) override;
};
