/*
 * Loads one model through a plug-in executor and walks its whole level-of-detail tree, as a
 * streaming scheduler would, to measure it. drainModel describes the mesh and submits the init,
 * then works in rounds. Each round submits all pending expands and loads, polls the executor's
 * progress state until it is idle, and discovers new nodes from the expansion results.
 * KeepingSinks receives results from the executor and holds them until they are taken; load
 * results are collected only at the end. Payload-bearing voxels are then counted once each,
 * alongside wall time, CPU time and anonymous RSS growth.
 */
#include "ModelDrain.h"

#include <RadianceLoader/GaussianNodeProgress.h>
#include <RadianceLoader/GaussianSplatLodExecutor.h>

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Plugin.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace radianceprobe {

namespace sb = mervik::SceneBridge;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The three lanes of a runtime: every result is kept whole, payloads included.
class KeepingSinks final : public sb::LodInitResultSink, public sb::LodExpandResultSink, public sb::LodLoadResultSink
{
public:
    void pushInit(sb::LodTaskResult& result) override { keep(m_inits, result); }
    void pushExpand(sb::LodTaskResult& result) override { keep(m_expands, result); }
    // Also stamps the time of the latest load, which drainModel uses as the end of the run.
    void pushLoad(sb::LodTaskResult& result) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastLoad = Clock::now();
        m_loads.push_back(std::move(result));
        result.voxels.clear();
    }

    // Results pushed since the last call.
    std::vector<sb::LodTaskResult> takeInits() { return take(m_inits); }
    std::vector<sb::LodTaskResult> takeExpands() { return take(m_expands); }
    // Moves out every load gathered so far; drainModel calls it once, after the traversal.
    std::vector<sb::LodTaskResult> loads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_loads);
    }
    Clock::time_point lastLoad()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastLoad;
    }

private:
    // After the move, result.voxels is cleared so the caller's object is left definitely empty
    // rather than in a moved-from state.
    void keep(std::vector<sb::LodTaskResult>& lane, sb::LodTaskResult& result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lane.push_back(std::move(result));
        result.voxels.clear();
    }
    // Swapping under the lock hands over exactly the results pushed so far, while later pushes go
    // into the emptied lane.
    std::vector<sb::LodTaskResult> take(std::vector<sb::LodTaskResult>& lane)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<sb::LodTaskResult> out;
        out.swap(lane);
        return out;
    }

    std::mutex m_mutex;
    std::vector<sb::LodTaskResult> m_inits, m_expands, m_loads;
    Clock::time_point m_lastLoad{};
};

// CPU time of the whole process in seconds; 0.0 if the clock cannot be read.
double processCpuSeconds()
{
    timespec t{};
    return clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0 ? double(t.tv_sec) + double(t.tv_nsec) * 1e-9 : 0.0;
}

// Boxes are laid out as three minima then three maxima; the union takes the smaller minimum and
// the larger maximum per axis.
void addBox(double into[6], const double box[6])
{
    for (int i = 0; i < 3; ++i) {
        into[i] = std::min(into[i], box[i]);
        into[i + 3] = std::max(into[i + 3], box[i + 3]);
    }
}

} // namespace

// Matches "<field>:" only, so a longer name that starts with field is skipped; "RssAnon:   2048
// kB" gives stoll(" 2048 kB") = 2048, times 1024 = 2097152 bytes. Returns -1 if the line is
// absent.
std::int64_t processStatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stoll(line.substr(n + 1)) * 1024;
    return -1;
}

DrainReport drainModel(radiance::RadianceLoader& lod, const std::string& path)
{
    DrainReport report;
    // Sampled before the executor exists, so the growth includes everything it allocates.
    const std::int64_t rssBefore = processStatusBytes("RssAnon");
    const double cpuBefore = processCpuSeconds();
    const Clock::time_point start = Clock::now();

    sb::Option option;
    option.setOptionString("FilePath", path);
    // A null executor or one of another type ends the run as "no executor".
    const auto executor = std::dynamic_pointer_cast<radiance::GaussianSplatLodExecutor>(lod.createExecutor(option));
    if (!executor) {
        report.error = "the plug-in made no executor";
        return report;
    }
    const auto progress = std::make_shared<radiance::GaussianNodeProgressState>();
    executor->bindSceneNodeProgressHandle(progress);
    // The executor's own progress entry, read as the plug-in reads one: true once no request is pending.
    const auto idle = [&report, &progress] {
        const Clock::time_point t = Clock::now();
        const bool done = progress->streamPending.load() == 0 && !progress->streamActive.load();
        report.longestProgressMs = std::max(report.longestProgressMs, millisecondsSince(t));
        return done;
    };

    sb::LodMeshInfo info;
    const Clock::time_point describe = Clock::now();
    const bool described = executor->buildMeshInfo(info);
    report.longestDescribeMs = millisecondsSince(describe);
    if (!described) {
        report.error = "the model's mesh description failed";
        // Every exit from here on requests release and waits for it, so no executor work outlives
        // the call.
        executor->requestRelease();
        executor->waitForReleased();
        return report;
    }

    KeepingSinks sinks;
    // Job id 1 is the init; later requests count up from 2.
    const sb::LodTaskTicket ticket{1, sb::IdManager::getInstance().getId()};
    const bool initSubmitted = executor->submitInit(ticket, sinks);
    const auto inits = sinks.takeInits();
    // The init must succeed and return at least one voxel; the first voxel is taken as the root.
    if (!initSubmitted || inits.empty() || !inits.front().success || inits.front().voxels.empty()) {
        // The message is read under the progress state's own mutex.
        std::lock_guard<std::mutex> lock(progress->mutex);
        report.error = progress->message.empty() ? "the model's initialisation failed" : progress->message;
        executor->requestRelease();
        executor->waitForReleased();
        return report;
    }

    // Bounds start inverted so the first addBox replaces them; if there are no leaves they stay at
    // ±DBL_MAX.
    for (int i = 3; i < 6; ++i)
        report.bounds[i] = -DBL_MAX;
    for (int i = 0; i < 3; ++i)
        report.bounds[i] = DBL_MAX;
    std::unordered_set<std::uint64_t> known;
    std::vector<sb::LodNodeRequest> expandFrontier, loadFrontier;
    // As the streaming scheduler asks: a node is expanded once when it may refine (the root and proxy
    // voxels), and loaded once when it has content that did not arrive with its parent's expansion.
    const auto discover = [&](const sb::LodVoxel& voxel, bool isRoot) {
        // Id 0 and ids already seen are skipped, so a node reported by several expansions is
        // queued at most once.
        if (voxel.id == 0 || !known.insert(voxel.id).second)
            return;
        if (isRoot || voxel.proxy)
            expandFrontier.push_back({ticket.lodMeshId, voxel.id});
        // A voxel whose content state is not 1 and which came without a payload needs its own
        // load.
        if (voxel.contentState != 1 && !voxel.payload)
            loadFrontier.push_back({ticket.lodMeshId, voxel.id});
    };
    discover(inits.front().voxels.front(), true);

    std::vector<sb::LodTaskResult> delivered; // kept whole until the end, as the engine keeps payloads
    std::uint64_t job = 2;
    // Each round empties both frontiers into at most one expand and one load request; the loop
    // ends when a round's expansions discover no new node.
    while (!expandFrontier.empty() || !loadFrontier.empty()) {
        std::vector<sb::LodNodeRequest> expands, loads;
        expands.swap(expandFrontier);
        loads.swap(loadFrontier);
        // Short-circuits: a refused expand skips the load submission, and the pending work of that
        // round is dropped.
        if ((!expands.empty() && !executor->submitExpand({job++, ticket.lodMeshId}, expands.data(), expands.size(), sinks))
            || (!loads.empty() && !executor->submitLoad({job++, ticket.lodMeshId}, loads.data(), loads.size(), sinks))) {
            report.error = "the executor refused a request";
            break;
        }
        // Polls every 200 µs with no timeout, so a progress state that never becomes idle keeps
        // the call here.
        while (!idle())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (sb::LodTaskResult& result : sinks.takeExpands()) {
            if (!result.success)
                ++report.failedResults;
            // Voxels without hasParent are not taken from expansion results.
            for (const sb::LodVoxel& voxel : result.voxels)
                if (voxel.hasParent)
                    discover(voxel, false);
            delivered.push_back(std::move(result));
        }
    }
    // Counts the distinct non-zero ids reached, including the root.
    report.nodes = known.size();

    // Payloads arrive with expansions (children decoded at once) and with loads; each voxel counts once.
    for (sb::LodTaskResult& result : sinks.loads()) {
        if (!result.success)
            ++report.failedResults;
        delivered.push_back(std::move(result));
    }
    // One voxel id may carry a payload in both an expansion and a load; only the first successful
    // one counts.
    std::unordered_set<std::uint64_t> counted;
    for (const sb::LodTaskResult& result : delivered) {
        if (!result.success)
            continue;
        for (const sb::LodVoxel& voxel : result.voxels) {
            if (!voxel.payload || voxel.payload->attributes.empty() || !counted.insert(voxel.id).second)
                continue;
            ++report.leaves;
            addBox(report.bounds, voxel.bounds);
            for (const sb::LodVoxelAttribute& attribute : voxel.payload->attributes) {
                if (attribute.name == "POSITION")
                    report.splats += attribute.elementCount != 0 ? attribute.elementCount : attribute.length / 12;
                if (attribute.name == "GAUSSIAN_SH")
                    report.shDegree = std::max(report.shDegree, attribute.semanticParam);
            }
        }
    }
    const Clock::time_point last = sinks.lastLoad();
    // The run ends at the last load's arrival, or now if no load arrived, so the final wait and
    // counting are not timed.
    report.seconds = std::chrono::duration<double>((last == Clock::time_point{} ? Clock::now() : last) - start).count();
    report.cpuSeconds = processCpuSeconds() - cpuBefore;
    const std::int64_t rssAfter = processStatusBytes("RssAnon");
    // Growth is 0 when either sample is missing.
    report.rssAnonGrowthBytes = rssBefore >= 0 && rssAfter >= 0 ? rssAfter - rssBefore : 0;
    report.ok = report.error.empty() && report.leaves != 0;
    // ok needs no error and at least one leaf; a run with no leaves is given an error that adds
    // the executor's first request error when there is one.
    if (report.error.empty() && report.leaves == 0) {
        const std::string failure = executor->firstRequestError();
        report.error = failure.empty() ? "no payload was delivered" : "no payload was delivered: " + failure;
    }
    // Recorded whether or not the run succeeded.
    report.firstFailure = executor->firstRequestError();

    executor->requestRelease();
    executor->waitForReleased();
    return report;
}

} // namespace radianceprobe
