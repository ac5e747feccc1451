/*
 * Ties one resource-centre header widget to the RegisterResourceCenterHeader and
 * UnregisterResourceCenterHeader events; registering, unregistering and logging all come from
 * OrderedWidgetContribution.
 */
#pragma once

#include <TarsilonContributionHelper.h>

namespace TarsilonUiContribution {

// One widget of the resource-centre header.
class ResourceCenterHeaderContribution : public OrderedWidgetContribution<ResourceCenterHeaderRegistration>
{
public:
    // Both messages put the stable id at %2 and the status at %3 and are paired with true, whereas
    // the title-bar item logs only the status, at %2, with false.
    ResourceCenterHeaderContribution(QString stableId, int order, QWidget* widget, QString ownerName)
        : OrderedWidgetContribution(std::move(stableId), order, widget, std::move(ownerName),
                                    ZornaEventType::RegisterResourceCenterHeader,
                                    ZornaEventType::UnregisterResourceCenterHeader,
                                    {"[%1] Resource Center Header contribution registration failed; module capability "
                                     "remains active. stableId=%2 status=%3",
                                     "[%1] Resource Center Header contribution unregistration did not reach the host. "
                                     "stableId=%2 status=%3",
                                     true})
    {
    }
};

} // namespace TarsilonUiContribution
