/*
 * Connects each task-action signal of the Download Center view to the matching slot of the cloud
 * page's download action controller, one connection per action.
 */
#include "DownloadCenterActionWiring.h"

#include "ResourceCenterDownloadCenterView.h"
#include "ResourceCenterVespiraDownloadActionController.h"

void connectDownloadCenterActions(ResourceCenterDownloadCenterView* center,
                                  ResourceCenterVespiraDownloadActionController* actions)
{
    if (!center || !actions)
        return;
    using Center = ResourceCenterDownloadCenterView;
    using Actions = ResourceCenterVespiraDownloadActionController;
    // Both objects are on one thread, so these default connections call the controller's slot
    // directly inside the view's emit.
    QObject::connect(center, &Center::pauseDownloadRequested, actions, &Actions::pauseDownload);
    QObject::connect(center, &Center::resumeDownloadRequested, actions, &Actions::resumeDownload);
    QObject::connect(center, &Center::resumeDownloadsRequested, actions, &Actions::resumeDownloads);
    QObject::connect(center, &Center::stopDownloadRequested, actions, &Actions::stopDownload);
    QObject::connect(center, &Center::confirmedActiveDownloadsDeleteRequested, actions,
                     &Actions::requestConfirmedActiveDownloadsDelete);
    QObject::connect(center, &Center::retryDownloadRequested, actions, &Actions::retryDownload);
}
