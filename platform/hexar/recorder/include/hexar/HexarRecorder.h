// The call-recording build of the engine interface: link HexarRecorder instead of Hexar and every
// hxr... call is logged with its arguments; creators hand out fake handles ("N3#4": kind and sequence
// number), getters answer what earlier calls set, and a test can script answers and failures.
//
// Log lines read "name(arg, arg, ...) -> result" (no result for void calls). Handles print as KIND#n or
// null, floats in their shortest exact form, arrays as [a, b, ...] (longer than 48 elements as
// [count #hash]), records as {field=value, ...}.
#pragma once

#include <hexar/hexar.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hexar::recorder {

struct Call {
    std::string name;
    std::vector<std::string> args;
    std::string result; // empty for void calls

    std::string line() const;
};

// Everything recorded since the last reset, in call order.
std::vector<Call> calls();
std::vector<std::string> lines();
// The lines of calls of one function.
std::vector<std::string> lines(const std::string& function);
size_t count(const std::string& function);

// Forgets calls, handles, scripted answers and failures; numbering restarts at 1.
void reset();
// Forgets the recorded calls only.
void clearCalls();

// The next `times` calls of function fail: creators and getters answer null, bool queries false.
void failNext(const std::string& function, int times = 1);

// Scripted answers of queries (the model of a pick result is handed out as a new reference).
void setPickResult(const Hxr3dPickResult& result);
void setCastRayResult(bool ok, const float ray[6]);
void setNodeWorldBounding(bool ok, const float box[6]);
void setGpuInfo(const std::vector<std::string>& lines);
void setAsyncSortTaskCount(int32_t count);
void setLruCacheUsage(uint32_t used, uint32_t capacity);

// Scripted answers of the 2D calls. A point pick hands out one graphic per entry (a new reference the
// caller destroys; its node, when hasNode, a new node reference tagged nodeId) with the points as given,
// so unequal counts can be scripted; an area pick lists graphics of those ids (borrowed).
struct Graphic2dScript {
    uint64_t id = 0;
    bool hasNode = false;
    uint64_t nodeId = 0;
};
void setPickList2dResult(const std::vector<Graphic2dScript>& graphics, const std::vector<float>& points);
void setPickArea2dResult(const std::vector<uint64_t>& graphicIds);
// What hxr2dCameraProject and hxr2dCameraUnproject answer (both (0, 0) after a reset).
void setCamera2dProjectResult(Hxr2dPoint project, Hxr2dPoint unproject);

// Runs the installed streaming callbacks as the engine's scheduler thread would; false without one.
bool fireStreamingRequest(const std::vector<uint64_t>& loads, const std::vector<uint64_t>& unloads,
                          const std::vector<uint64_t>& expands);
bool fireStreamingProgress(uint32_t progress);

// References handed out (creations, getters, clones, pick results) and not yet destroyed.
int64_t liveReferences();
// How a handle prints in the log ("null" for null, "?" for one the recorder never made).
std::string name(const void* handle);

} // namespace hexar::recorder
