#pragma once

// Asks the cloud plug-in, over the event bus, how many downloads are active.
class TarsilonVespiraDownloadQuery
{
public:
    // Running or waiting transfers plus queued or running extractions; 0 without a cloud plug-in
    // or for a reply that is not a number.
    static int getActiveDownloadCount();

    // Whether a download is being verified or saved right now (a shutdown must wait). *answered
    // tells whether the cloud plug-in replied with a boolean; without a reply the answer is false.
    static bool hasFinalizingDownloads(bool* answered = nullptr);
};
