// An executor for the LOD runtime's tests and benchmarks: records every submission (kind, ticket,
// requests) and every release, answers each kind as scripted, and keeps the sinks it was given so that a
// test can push results later from any thread. Thread-safe.
#pragma once

#include <SceneBridge/Plugin.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace mervik::SceneBridge::test {

// Submissions are answered with the accept flags. Results are pushed later by the test through the
// stored sinks.
class RecordingExecutor final : public LodExecutor
{
public:
    enum class Kind { Init, Expand, Load, Unload };
    struct Submission
    {
        Kind kind;
        LodTaskTicket ticket;
        std::vector<LodNodeRequest> requests;
    };

    explicit RecordingExecutor(LodMeshInfo meshInfo = {}) : LodExecutor(9), info(std::move(meshInfo)) {}

    bool buildMeshInfo(LodMeshInfo& out) override
    {
        // When buildSucceeds is false, out is left untouched and the build reports failure.
        if (!buildSucceeds)
            return false;
        out = info;
        return true;
    }
    bool submitInit(const LodTaskTicket& ticket, LodInitResultSink& sink) override
    {
        // The hook runs before the submission is recorded, so a test can block or inspect state
        // while nothing of this submission is visible yet.
        if (beforeInit)
            beforeInit();
        record(Kind::Init, ticket, nullptr, 0);
        // Each init overwrites the stored sink, so a test pushing through initSink always reaches
        // the most recent one.
        initSink.store(&sink);
        // The answer comes from acceptInit only. Recording and storing the sink happen even when
        // the submission is rejected.
        return acceptInit.load();
    }
    bool submitExpand(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                      LodExpandResultSink& sink) override
    {
        record(Kind::Expand, ticket, requests, count);
        expandSink.store(&sink);
        return acceptExpand.load();
    }
    bool submitLoad(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                    LodLoadResultSink& sink) override
    {
        record(Kind::Load, ticket, requests, count);
        loadSink.store(&sink);
        return acceptLoad.load();
    }
    // Unload has no sink to keep, so it only records and answers.
    bool submitUnload(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count) override
    {
        record(Kind::Unload, ticket, requests, count);
        return acceptUnload.load();
    }
    void notifyLodMeshReleased(std::uint64_t id) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released.push_back(id);
    }

    std::vector<Submission> submissions() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_submissions;
    }
    // This filters a copy taken under the lock, so moving entries out never touches the stored
    // list.
    std::vector<Submission> submissions(Kind kind) const
    {
        std::vector<Submission> out;
        for (Submission& s : submissions())
            if (s.kind == kind)
                out.push_back(std::move(s));
        return out;
    }
    std::vector<std::uint64_t> released() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_released;
    }
    // Only the submissions are cleared. The released ids and requestCount keep their values.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_submissions.clear();
    }

    LodMeshInfo info;
    bool buildSucceeds = true;
    std::function<void()> beforeInit;      // runs on the init thread before the answer
    std::atomic<bool> keepSubmissions{true}; // false: count requests only
    std::atomic<std::uint64_t> requestCount{0};
    std::atomic<bool> acceptInit{true}, acceptExpand{true}, acceptLoad{true}, acceptUnload{true};
    std::atomic<LodInitResultSink*> initSink{nullptr};
    std::atomic<LodExpandResultSink*> expandSink{nullptr};
    std::atomic<LodLoadResultSink*> loadSink{nullptr};

private:
    void record(Kind kind, const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count)
    {
        // The count is taken before the keepSubmissions check, so runs with recording off still
        // get the total number of requests across all kinds.
        requestCount += count;
        if (!keepSubmissions)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The requests are copied because the array belongs to the caller. For init (nullptr, 0)
        // the range is empty.
        m_submissions.push_back({kind, ticket, std::vector<LodNodeRequest>(requests, requests + count)});
    }

    mutable std::mutex m_mutex;
    std::vector<Submission> m_submissions;
    std::vector<std::uint64_t> m_released;
};

} // namespace mervik::SceneBridge::test
