#pragma once

class ResourceCenterDownloadCenterView;
class ResourceCenterVespiraDownloadActionController;

// The Download Center's task actions (pause, resume, stop, delete, retry) reach the cloud page's
// download action controller. Both live on the GUI thread; the connections go with either object.
// Null pointers connect nothing.
void connectDownloadCenterActions(ResourceCenterDownloadCenterView* center,
                                  ResourceCenterVespiraDownloadActionController* actions);
