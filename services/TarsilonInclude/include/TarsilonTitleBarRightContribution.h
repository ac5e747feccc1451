/*
 * Ties one title-bar right-area widget to the RegisterTitleBarRightItem and
 * UnregisterTitleBarRightItem events; registering, unregistering and logging all come from
 * OrderedWidgetContribution.
 */
#pragma once

#include <TarsilonContributionHelper.h>

namespace TarsilonUiContribution {

// One item of the main window's title-bar right area.
class TitleBarRightItemContribution : public OrderedWidgetContribution<TitleBarRightItemRegistration>
{
public:
    // Both messages carry only the status at %2 and are paired with false, whereas the
    // resource-centre header adds the stable id at %2 and pairs its messages with true.
    TitleBarRightItemContribution(QString stableId, int order, QWidget* widget, QString ownerName)
        : OrderedWidgetContribution(std::move(stableId), order, widget, std::move(ownerName),
                                    ZornaEventType::RegisterTitleBarRightItem,
                                    ZornaEventType::UnregisterTitleBarRightItem,
                                    {"[%1] TitleBar Right contribution registration failed; module capability remains "
                                     "active. status=%2",
                                     "[%1] TitleBar Right contribution unregistration did not reach the host. status=%2",
                                     false})
    {
    }
};

} // namespace TarsilonUiContribution
