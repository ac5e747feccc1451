// Drives one model's LOD executor to the end, as a LOD runtime that wants everything would: init,
// expand every node that may refine (the root and proxy voxels), load every node with content that
// its parent's expansion did not deliver, keeping every delivered payload as the engine would. The
// executor is the library's own (created and bound to a progress entry as a load does) but not
// registered with the scene bridge's runtime.
#pragma once

#include <RadianceLoader/RadianceLoader.h>

#include <cstdint>
#include <string>

namespace radianceprobe {

struct DrainReport
{
    bool ok = false;
    std::string error;
    std::uint64_t nodes = 0;          // voxels described (root and every child)
    std::uint64_t leaves = 0;         // voxels delivered with a payload
    std::uint64_t splats = 0;         // splats in the delivered payloads
    std::uint64_t failedResults = 0;  // expand and load results that reported failure
    std::string firstFailure;         // the source's text for the first of them
    std::int32_t shDegree = 0;        // the highest SH degree among the payloads
    double bounds[6] = {0, 0, 0, 0, 0, 0}; // union of the delivered voxels' boxes
    double seconds = 0.0;             // first call to the last payload delivered
    double cpuSeconds = 0.0;          // CPU time of the whole process (every thread) during the drain
    double longestDescribeMs = 0.0;   // the mesh description, a GUI-thread call
    double longestProgressMs = 0.0;   // the longest progress snapshot
    std::int64_t rssAnonGrowthBytes = 0;
};

// Runs the whole drain; report.ok false with a text when the model cannot be initialised.
DrainReport drainModel(radiance::RadianceLoader& lod, const std::string& path);

// A field of /proc/self/status in bytes ("VmHWM", "RssAnon"), or -1.
std::int64_t processStatusBytes(const char* field);

} // namespace radianceprobe
