// Progress of the models the plug-in streams: one shared state per model (counters updated without a
// lock by several workers at once; status, bounds and message under the entry's mutex), the store the
// LOD plug-in keeps them in, and the snapshots it hands out.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace radiance {

enum class GaussianNodeStatus : std::int32_t { Pending = 0, Ready = 1, Failed = 2 };

struct GaussianNodeProgressState
{
    std::uint64_t id = 0;
    std::atomic<std::uint32_t> initTotal{0};
    std::atomic<std::uint32_t> initCompleted{0};
    std::atomic<std::uint32_t> initPending{0};
    std::atomic<bool> initActive{false};
    std::atomic<std::uint32_t> streamTotal{0};
    std::atomic<std::uint32_t> streamCompleted{0};
    std::atomic<std::uint32_t> streamPending{0};
    std::atomic<bool> streamActive{false};
    // Streamed node payloads handed to the engine.
    std::atomic<std::uint32_t> payloadsDelivered{0};
    std::mutex mutex; // guards the fields below
    GaussianNodeStatus status = GaussianNodeStatus::Pending;
    double boundsMin[3];
    double boundsMax[3];
    std::string message;
    // Streamed parts that could not be read, each under its node's key with its latest text (naming its
    // file); a node read afterwards is taken off. partFailures counts them.
    std::uint32_t partFailures = 0;
    std::unordered_map<std::string, const std::string*> failedPartTexts; // node key → text in failureTexts
    // A text is listed at the first node in tree order (digit runs compare as numbers) that was named
    // with it.
    using FailureRank = std::pair<std::string, std::uint64_t>; // node key, note number
    struct RankLess
    {
        bool operator()(const FailureRank& a, const FailureRank& b) const;
    };
    struct TextUse
    {
        FailureRank rank;
        std::uint32_t nodes = 0;
    };
    std::unordered_map<std::string, TextUse> failureTexts; // each distinct text once
    std::map<FailureRank, const std::string*, RankLess> failureOrder; // TextUse::rank → text
    std::uint64_t nextFailure = 0;

    GaussianNodeProgressState();
};

struct GaussianNodeProgressInfo
{
    std::uint64_t id = 0;
    bool initActive = false;
    std::uint32_t initTotal = 0, initCompleted = 0;
    bool streamActive = false;
    std::uint32_t streamTotal = 0, streamCompleted = 0;
    std::int32_t status = 0;
    double boundsMin[3];
    double boundsMax[3];
    std::string message;
    std::uint32_t payloadsDelivered = 0;
    std::uint32_t partFailures = 0;
    std::vector<std::string> partFailureTexts;

    GaussianNodeProgressInfo();
};

struct GaussianBoundsSnapshot
{
    std::uint32_t status = 0;
    double boundsMin[3];
    double boundsMax[3];
    std::string message;

    GaussianBoundsSnapshot();
};

// Sets min to the largest double and max to its negative on every axis.
void setEmptyBounds(double min[3], double max[3]);

// Saturating at 4,294,967,295 / stopping at 0.
void saturatingAdd(std::atomic<std::uint32_t>& counter, std::uint32_t n);
// Subtracts min(n, counter); returns the value left.
std::uint32_t flooredSubtract(std::atomic<std::uint32_t>& counter, std::uint32_t n);

// False without a state or for invalid bounds (min x, y, z, max x, y, z); a Failed entry stays failed;
// Pending becomes Ready with the bounds.
bool markReady(GaussianNodeProgressState* state, const double bounds[6]);
void markFailed(GaussianNodeProgressState* state, const std::string& message);
void addStreamWork(GaussianNodeProgressState* state, std::uint32_t n);
// Notes that the part of nodeKey could not be read, replacing an earlier text of that node; an empty key
// stands for a part no node is known for (the text is then its key).
void notePartFailure(GaussianNodeProgressState* state, const std::string& nodeKey, const std::string& text);
// The part of nodeKey was read after all: it is no longer named.
void clearPartFailure(GaussianNodeProgressState* state, const std::string& nodeKey);
// The first kMaxPartFailureTexts distinct texts of the parts still failed, in tree order.
std::vector<std::string> partFailureTexts(GaussianNodeProgressState& state);
constexpr std::size_t kMaxPartFailureTexts = 8;
void completeStreamWork(GaussianNodeProgressState* state, std::uint32_t n);

class GaussianNodeProgressStore
{
public:
    // The entry of id, created when absent; reset in both cases.
    std::shared_ptr<GaussianNodeProgressState> acquire(std::uint64_t id);
    void erase(std::uint64_t id);
    void clear();
    bool query(std::uint64_t id, GaussianNodeProgressInfo& info) const;
    bool boundingBox(std::uint64_t id, GaussianBoundsSnapshot& snapshot) const;

private:
    std::shared_ptr<GaussianNodeProgressState> find(std::uint64_t id) const;

    mutable std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::shared_ptr<GaussianNodeProgressState>> m_entries;
};

} // namespace radiance
