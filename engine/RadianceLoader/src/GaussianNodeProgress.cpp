/*
 * Tracks the loading progress of Gaussian nodes, keyed by id, shared between the code doing the
 * work and callers that query it. Each state holds atomic init and stream counters, updated by
 * lock-free saturating or flooring loops, plus a status, bounds, message and deduplicated per-part
 * failure texts guarded by the state's own mutex. GaussianNodeProgressStore hands out shared
 * states by id; acquire resets an existing state in place, so earlier holders of the pointer see
 * the reset. Status moves from Pending to Ready through markReady, or to Failed through
 * markFailed, and Failed stays until the next acquire.
 */
#include <RadianceLoader/GaussianNodeProgress.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace radiance {

// The empty box is inverted, min at the largest double and max at its negative, so the first real
// point min/max'ed into it replaces both sides.
void setEmptyBounds(double min[3], double max[3])
{
    const double big = std::numeric_limits<double>::max();
    for (int i = 0; i < 3; ++i) {
        min[i] = big;
        max[i] = -big;
    }
}

GaussianNodeProgressState::GaussianNodeProgressState() { setEmptyBounds(boundsMin, boundsMax); }
GaussianNodeProgressInfo::GaussianNodeProgressInfo() { setEmptyBounds(boundsMin, boundsMax); }
GaussianBoundsSnapshot::GaussianBoundsSnapshot() { setEmptyBounds(boundsMin, boundsMax); }

// compare_exchange_weak reloads value on failure, so next is recomputed until the store wins. For
// example value UINT32_MAX - 1 with n = 5 stores UINT32_MAX instead of wrapping.
void saturatingAdd(std::atomic<std::uint32_t>& counter, std::uint32_t n)
{
    std::uint32_t value = counter.load();
    std::uint32_t next;
    do {
        next = value > UINT32_MAX - n ? UINT32_MAX : value + n;
    } while (!counter.compare_exchange_weak(value, next));
}

// Returns the stored value; value 3 with n = 5 stores and returns 0.
std::uint32_t flooredSubtract(std::atomic<std::uint32_t>& counter, std::uint32_t n)
{
    std::uint32_t value = counter.load();
    std::uint32_t next;
    do {
        next = value - std::min(value, n);
    } while (!counter.compare_exchange_weak(value, next));
    return next;
}

// Rejects null state, non-finite bounds and inverted boxes. A Failed state stays failed and
// returns false; a Ready state returns true but keeps its first bounds.
bool markReady(GaussianNodeProgressState* state, const double bounds[6])
{
    if (!state)
        return false;
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(bounds[i]))
            return false;
    for (int i = 0; i < 3; ++i)
        if (bounds[i + 3] < bounds[i])
            return false;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->status == GaussianNodeStatus::Failed)
        return false;
    if (state->status == GaussianNodeStatus::Pending) {
        state->status = GaussianNodeStatus::Ready;
        for (int i = 0; i < 3; ++i) {
            state->boundsMin[i] = bounds[i];
            state->boundsMax[i] = bounds[i + 3];
        }
        state->message.clear();
    }
    return true;
}

// Overrides any status, Ready included, and empties the bounds.
void markFailed(GaussianNodeProgressState* state, const std::string& message)
{
    if (!state)
        return;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->status = GaussianNodeStatus::Failed;
    setEmptyBounds(state->boundsMin, state->boundsMax);
    state->message = message;
}

// When the total is zero the completed count is cleared first, so a new batch starts from 0 of n.
// For example adding 4 to a fresh state gives total 4, pending 4, active.
void addStreamWork(GaussianNodeProgressState* state, std::uint32_t n)
{
    if (!state || n == 0)
        return;
    if (state->streamTotal.load() == 0)
        state->streamCompleted.store(0);
    saturatingAdd(state->streamTotal, n);
    saturatingAdd(state->streamPending, n);
    state->streamActive.store(true);
}

namespace {

// With the entry's mutex held.
void dropFailureText(GaussianNodeProgressState& state, const std::string* text)
{
    // Lowers the count of parts using this text; the text leaves the order and the map only when
    // no part uses it any longer. text points at the map key itself.
    const auto use = state.failureTexts.find(*text);
    if (use == state.failureTexts.end() || --use->second.nodes != 0)
        return;
    state.failureOrder.erase(use->second.rank);
    state.failureTexts.erase(use);
}

void resetPartFailures(GaussianNodeProgressState& state)
{
    state.partFailures = 0;
    state.failedPartTexts.clear();
    state.failureOrder.clear();
    state.failureTexts.clear();
    state.nextFailure = 0;
}

// Clamps to UINT32_MAX instead of truncating.
std::uint32_t narrowSize(std::size_t n) { return n > UINT32_MAX ? UINT32_MAX : std::uint32_t(n); }

// With the entry's mutex held.
std::vector<std::string> firstFailureTexts(const GaussianNodeProgressState& state)
{
    std::vector<std::string> texts;
    for (auto it = state.failureOrder.begin(); it != state.failureOrder.end() && texts.size() < kMaxPartFailureTexts; ++it)
        texts.push_back(*it->second);
    return texts;
}

} // namespace

// Natural ordering of part keys: digit runs compare as numbers, by length once leading zeros are
// stripped and then digit by digit, and other characters compare as unsigned bytes. For example
// "node9" sorts before "node10" because the run "9" is shorter than "10". Keys that compare equal,
// such as "p07" and "p7", fall back to the order in which they were reported.
bool GaussianNodeProgressState::RankLess::operator()(const FailureRank& a, const FailureRank& b) const
{
    const std::string& x = a.first;
    const std::string& y = b.first;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (digit(x[i]) && digit(y[j])) {
            std::size_t ei = i, ej = j;
            while (ei < x.size() && digit(x[ei]))
                ++ei;
            while (ej < y.size() && digit(y[ej]))
                ++ej;
            std::size_t si = i, sj = j;
            // At least one digit is kept, so "000" compares as "0".
            while (si + 1 < ei && x[si] == '0')
                ++si;
            while (sj + 1 < ej && y[sj] == '0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int order = x.compare(si, ei - si, y, sj, ej - sj);
            if (order != 0)
                return order < 0;
            i = ei;
            j = ej;
        } else {
            if (x[i] != y[j])
                return (unsigned char)x[i] < (unsigned char)y[j];
            ++i;
            ++j;
        }
    }
    // When one key runs out first, the one with fewer characters left is smaller.
    if (x.size() - i != y.size() - j)
        return x.size() - i < y.size() - j;
    return a.second < b.second;
}

// Records text for the part named by nodeKey, or by the text itself when the key is empty. A part
// repeating its text changes nothing; a part with a new text gives up its old one first. Each text
// counts the parts using it and keeps the lowest rank among reports made while it was in use; the
// order set and parts point at the stored key text, which stays at one address while the entry
// exists.
void notePartFailure(GaussianNodeProgressState* state, const std::string& nodeKey, const std::string& text)
{
    if (!state)
        return;
    std::lock_guard<std::mutex> lock(state->mutex);
    const std::string& key = nodeKey.empty() ? text : nodeKey;
    const auto [part, added] = state->failedPartTexts.try_emplace(key, nullptr);
    if (!added) {
        if (*part->second == text)
            return;
        dropFailureText(*state, part->second);
    }
    const auto [use, first] = state->failureTexts.try_emplace(text);
    GaussianNodeProgressState::FailureRank rank{key, state->nextFailure++};
    // For example a text first reported by "p10" and then by "p2" moves to the rank of "p2", since
    // "p2" sorts first.
    if (first || GaussianNodeProgressState::RankLess()(rank, use->second.rank)) {
        if (!first)
            state->failureOrder.erase(use->second.rank);
        use->second.rank = std::move(rank);
        state->failureOrder.emplace(use->second.rank, &use->first);
    }
    ++use->second.nodes;
    part->second = &use->first;
    // Counts distinct failing parts, not distinct texts.
    state->partFailures = narrowSize(state->failedPartTexts.size());
}

// Removes the part's failure, and its text once no other part uses it.
void clearPartFailure(GaussianNodeProgressState* state, const std::string& nodeKey)
{
    if (!state)
        return;
    std::lock_guard<std::mutex> lock(state->mutex);
    const auto part = state->failedPartTexts.find(nodeKey);
    if (part == state->failedPartTexts.end())
        return;
    dropFailureText(*state, part->second);
    state->failedPartTexts.erase(part);
    state->partFailures = narrowSize(state->failedPartTexts.size());
}

std::vector<std::string> partFailureTexts(GaussianNodeProgressState& state)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    return firstFailureTexts(state);
}

// Completed saturates, pending floors at zero, and the stream stops being active once nothing is
// pending.
void completeStreamWork(GaussianNodeProgressState* state, std::uint32_t n)
{
    if (!state || n == 0)
        return;
    saturatingAdd(state->streamCompleted, n);
    if (flooredSubtract(state->streamPending, n) == 0)
        state->streamActive.store(false);
}

// Reuses the state for the id if there is one and resets it in place. The counters are reset under
// the store's lock only; status, bounds, message and failures also take the state's lock, always
// after the store's.
std::shared_ptr<GaussianNodeProgressState> GaussianNodeProgressStore::acquire(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& entry = m_entries[id];
    if (!entry)
        entry = std::make_shared<GaussianNodeProgressState>();
    GaussianNodeProgressState& s = *entry;
    s.id = id;
    for (auto* counter : {&s.initTotal, &s.initCompleted, &s.initPending, &s.streamTotal, &s.streamCompleted,
                          &s.streamPending})
        counter->store(0);
    s.initActive.store(false);
    s.streamActive.store(false);
    s.payloadsDelivered.store(0);
    std::lock_guard<std::mutex> entryLock(s.mutex);
    s.status = GaussianNodeStatus::Pending;
    setEmptyBounds(s.boundsMin, s.boundsMax);
    s.message.clear();
    resetPartFailures(s);
    return entry;
}

// Only drops the store's reference; holders of the state keep theirs.
void GaussianNodeProgressStore::erase(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(id);
}

void GaussianNodeProgressStore::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

std::shared_ptr<GaussianNodeProgressState> GaussianNodeProgressStore::find(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second;
}

// The counters are loaded one by one without the state's lock, so they can come from slightly
// different moments than the fields copied under it.
bool GaussianNodeProgressStore::query(std::uint64_t id, GaussianNodeProgressInfo& info) const
{
    const auto state = find(id);
    if (!state)
        return false;
    info.id = state->id;
    info.initActive = state->initActive.load();
    info.initTotal = state->initTotal.load();
    info.initCompleted = state->initCompleted.load();
    info.streamActive = state->streamActive.load();
    info.streamTotal = state->streamTotal.load();
    info.streamCompleted = state->streamCompleted.load();
    info.payloadsDelivered = state->payloadsDelivered.load();
    std::lock_guard<std::mutex> lock(state->mutex);
    info.status = std::int32_t(state->status);
    std::copy(state->boundsMin, state->boundsMin + 3, info.boundsMin);
    std::copy(state->boundsMax, state->boundsMax + 3, info.boundsMax);
    info.message = state->message;
    info.partFailures = state->partFailures;
    info.partFailureTexts = firstFailureTexts(*state);
    return true;
}

// Copies the status, bounds and message under the state's lock; unknown ids return false.
bool GaussianNodeProgressStore::boundingBox(std::uint64_t id, GaussianBoundsSnapshot& snapshot) const
{
    const auto state = find(id);
    if (!state)
        return false;
    std::lock_guard<std::mutex> lock(state->mutex);
    snapshot.status = std::uint32_t(state->status);
    std::copy(state->boundsMin, state->boundsMin + 3, snapshot.boundsMin);
    std::copy(state->boundsMax, state->boundsMax + 3, snapshot.boundsMax);
    snapshot.message = state->message;
    return true;
}

} // namespace radiance
