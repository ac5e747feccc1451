// LOD streaming configuration and status for hosts and data plug-ins. The configuration is read when
// the first 3D viewer starts streaming and is read-only from then until process exit; the status calls
// may come at any time from any thread and never start streaming.
#pragma once

#include <SceneBridge/LodTypes.h>

#include <cstdint>
#include <functional>

namespace mervik::SceneBridge {

// Stores the configuration for the scheduler's set-up; false (nothing stored) once streaming was set
// up, also after every viewer is gone. Call it on the thread that creates the first 3D viewer.
bool SetLodStreamConfig(const StreamConfig& config);
// The stored configuration (also while locked).
StreamConfig GetLodStreamConfig();
// The engine's payload cache usage {used, capacity}; zeros, without asking the engine, before the
// scheduler was set up.
LodLruCacheUsage GetLodLruCacheUsage();
// Whether the engine's last reported streaming progress is at most n (true before streaming starts and
// after the last viewer went).
bool isStreamingLodReady(unsigned int n);
// True when the engine has no asynchronous sort task in flight (despite its name).
bool getAsyncSortTaskOnFlightCount();

// Tells the listener, on the thread of an executor or of the engine's scheduler, that LOD results wait
// for a frame or Viewer::applyStreamingResults: at most once between two applications, so that one
// application scheduled per call is enough. Once removeLodResultsListener has returned, the listener is
// not called again.
std::uint64_t addLodResultsListener(std::function<void()> listener);
void removeLodResultsListener(std::uint64_t id);

} // namespace mervik::SceneBridge
