/*
 * Runs a left-to-right sweep over line segments under a distance tolerance d and an angle
 * tolerance, and calls a catcher once per event before that event changes the status. Endpoints
 * become queue events, and endpoints within d of each other merge into one event; large fans of
 * starts are thinned and nearby abscissas are snapped, writing back into the caller's segments,
 * before any event is handled. Each event removes and reinserts entries in a multiset ordered by
 * height at the current abscissa, and crossings found between new neighbours are queued as further
 * events. Tolerance comparisons are not transitive, so the status can fall out of order; touched
 * entries and crossing certificates detect this, and a walk reinserts the misplaced entries. The
 * exported functions build segments from point loops and run the sweep with counting or snapshot
 * catchers.
 */
#include "ShapeKernel/SweepLine.h"

#include "SweepLineInternal.h"
#include "ToleranceSort.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <queue>
#include <set>
#include <unordered_set>

namespace mervik::geometry {

namespace {

// setupQueue skips segments whose slope is not below this, and run sets m_y to its negative while
// the catcher sees an event.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Stands for a height in status searches: an entry is before it when lower by more than d.
constexpr std::int32_t kProbe = -1;
using Role = SweepSwLnEventRole;

// Event point; x is rewritten in place by the snapping pass, which keeps the queue order.
struct EventKey
{
    mutable double x;
    double y;
};

// Orders points by x and, when the x values are within d, by y, so two points within d in both
// coordinates are equivalent and a map find merges them into one event. Example with d = 0.01:
// (1.0, 2.0) and (1.005, 2.003) are the same event, and (1.0, 2.0) comes before (1.02, 0.0).
struct EventLess
{
    double d;
    bool operator()(const EventKey& a, const EventKey& b) const
    {
        return b.x - a.x > d || (std::fabs(a.x - b.x) < d && b.y - a.y > d);
    }
};

// The entries of one event: one entry or one crossing pair inline, otherwise a list sorted by
// segment index. The first role given for a segment wins.
struct EventNode
{
    // Single keeps its entry in seg and role, and Pair keeps a lower and an upper crossing segment
    // in seg and seg2; only Set uses the entries vector.
    enum Kind : std::uint8_t { Single, Pair, Set };
    Kind kind = Single;
    Role role = Role::Start;
    std::int32_t seg = -1;
    std::int32_t seg2 = -1;
    std::vector<SweepSwLnEventEntry> entries;

    // A Single holds one segment with any role.
    static EventNode single(std::int32_t s, Role r)
    {
        EventNode n;
        n.seg = s;
        n.role = r;
        return n;
    }
    // A Pair keeps the lower segment in seg, so a view yields the pair in that order and not by
    // index.
    static EventNode pair(std::int32_t lower, std::int32_t upper)
    {
        EventNode n;
        n.kind = Pair;
        n.role = Role::Crossing;
        n.seg = lower;
        n.seg2 = upper;
        return n;
    }

    // Moves the inline entries into the vector and sorts them by segment index. An inline pair may
    // be stored upper-index-first, hence the swap. After this call seg and seg2 keep stale values,
    // which add ignores once kind is Set.
    void toSet()
    {
        if (kind == Set)
            return;
        entries.push_back({seg, role});
        if (kind == Pair)
            entries.push_back({seg2, Role::Crossing});
        if (entries.size() == 2 && entries[1].segment < entries[0].segment)
            std::swap(entries[0], entries[1]);
        kind = Set;
    }

    // Inline entries are checked for the duplicate directly. Otherwise the node becomes a Set and
    // the segment is inserted at its sorted place unless present. Example: Single(5, Start) then
    // add(3, End) gives entries {3, End}, {5, Start}.
    void add(std::int32_t s, Role r)
    {
        if ((kind != Set && s == seg) || (kind == Pair && s == seg2))
            return;
        toSet();
        auto it = std::lower_bound(entries.begin(), entries.end(), s,
                                   [](const SweepSwLnEventEntry& e, std::int32_t v) { return e.segment < v; });
        if (it != entries.end() && it->segment == s)
            return;
        entries.insert(it, {s, r});
    }

    std::size_t size() const { return kind == Single ? 1 : (kind == Pair ? 2 : entries.size()); }

    // The entries in ascending segment order (the inline pair in its lower-first order).
    ArrayView<SweepSwLnEventEntry> view(SweepSwLnEventEntry (&inlineBuf)[2]) const
    {
        // For Single and Pair the view points into the caller's buffer, so it stays valid only
        // while that buffer lives and is not filled again.
        if (kind == Set)
            return ArrayView<SweepSwLnEventEntry>(entries.data(), entries.size());
        inlineBuf[0] = {seg, role};
        inlineBuf[1] = {seg2, Role::Crossing};
        return ArrayView<SweepSwLnEventEntry>(inlineBuf, kind == Pair ? 2 : 1);
    }
};

// Declared ahead so that StatusLess can hold a pointer to it and call before once Sweep is
// defined.
class Sweep;

// seg is mutable so that exchange can swap the segments of two entries inside the multiset without
// reinserting them.
struct StatusEntry
{
    mutable std::int32_t seg;
};

// Compares through the sweep's current reference point and phase, so the multiset order it sorted
// by can go stale as m_x, m_y and m_phase change; repair deals with that.
struct StatusLess
{
    const Sweep* sweep;
    bool operator()(const StatusEntry& a, const StatusEntry& b) const;
};

using Status = std::multiset<StatusEntry, StatusLess>;
using StatusIt = Status::iterator;
using Queue = std::map<EventKey, EventNode, EventLess>;
using QueueIt = Queue::iterator;

// Holds the state of one sweep. m_segs refers to the caller's vector, and snapX writes snapped
// abscissas back into it.
class Sweep
{
public:
    // The per-segment tables are sized by the segment count, and segment indices are stored as
    // int32.
    Sweep(std::vector<SweepSwLnSegment>& segments, const SweepSwLnTolerance& tol, bool fullRepair)
        : m_segs(segments)
        , m_alpha(tol.angleTolerance)
        , m_d(tol.distanceTolerance)
        , m_fullRepair(fullRepair)
        , m_status(StatusLess{this})
        , m_queue(EventLess{tol.distanceTolerance})
        , m_where(segments.size())
        , m_inStatus(segments.size(), 0)
        , m_mark(segments.size(), 0)
    {
    }

    void run(SweepSwLnEventCatcher& catcher);

    // Status order: a below b at the reference point.
    bool before(std::int32_t a, std::int32_t b) const
    {
        // The probe stands for the height m_probeY: a comes before it when a's height at m_x is
        // more than d below that height.
        if (b == kProbe)
            return m_probeY - sweepSwLnHeightAt(m_segs[a], m_x) > m_d;
        const SweepSwLnSegment& sa = m_segs[a];
        const SweepSwLnSegment& sb = m_segs[b];
        const double ya = sweepSwLnHeightAt(sa, m_x);
        const double yb = sweepSwLnHeightAt(sb, m_x);
        // A height gap of more than d decides the order. Otherwise the heights tie, and slopes
        // that differ by no more than alpha make the two equivalent.
        if (yb - ya > m_d)
            return true;
        if (ya - yb > m_d)
            return false;
        // For lines that meet at m_x, the steeper one is lower just to the left of that point and
        // higher just to the right. When both heights lie more than d above m_y, the steeper sorts
        // lower. Example with d = alpha = 0.01 and m_y = 0: heights 1.000 and 1.005 with slopes 2
        // and 1 put a before b.
        if (ya - m_y > m_d && yb - m_y > m_d)
            return sa.slope - sb.slope > m_alpha;
        // When both heights lie more than d below the event, or once the event has been handled
        // (phase 1), the less steep entry sorts lower.
        if ((m_y - ya > m_d && m_y - yb > m_d) || m_phase == 1)
            return sb.slope - sa.slope > m_alpha;
        return sa.slope - sb.slope > m_alpha;
    }

private:
    // Used to find bundles: runs of neighbouring entries that tie under before.
    bool equivalent(std::int32_t a, std::int32_t b) const { return !before(a, b) && !before(b, a); }

    void setupQueue();
    void thinFans();
    void snapX();

    void addEntry(const EventKey& p, std::int32_t seg, Role role);

    StatusIt insert(std::int32_t seg);
    void erase(StatusIt it);
    void exchange(StatusIt ea, StatusIt eb);
    void touch(std::int32_t seg);
    void touchNeighbours(StatusIt it);
    void touchAtEventPoint();
    void schedule(std::int32_t a, std::int32_t b);
    void scheduleAround(std::int32_t seg);

    bool repair();
    bool fullRepairWalk();
    bool localDisorder();

    StatusIt bundleBottom(StatusIt it) const;
    StatusIt bundleTop(StatusIt it) const;
    StatusIt lookupInBundle(std::int32_t seg) const;
    StatusIt locate(std::int32_t seg, bool inRemovals);
    // The entries of two segments, the first located first. Locating the second may walk the
    // status and move entries, so the first is then read from the table.
    std::pair<StatusIt, StatusIt> locateBoth(std::int32_t first, std::int32_t second);
    StatusIt directTableLookup(std::int32_t seg) const;

    // True when p lies past the current event point in the queue order: more than d to the right,
    // or within d in x and more than d higher.
    bool beyond(const Point2d& p) const
    {
        return p.x - m_x > m_d || (std::fabs(m_x - p.x) < m_d && p.y - m_y > m_d);
    }
    // Crossing of a and b recorded with the lower one just before the crossing as first; on a
    // tie b is first.
    void testPair(std::int32_t a, std::int32_t b, bool needBeyond);
    // Crossing of lower and upper recorded in that order, wherever it lies.
    void recordPair(std::int32_t lower, std::int32_t upper);
    void bundleTest(StatusIt a, StatusIt b);

    void generalPath(const EventNode& node, bool& insertedAny);
    void singlePath(const EventNode& node);
    void queueCrossing(const SweepSwLnCrossing& c);
    bool onLineOf(std::int32_t s, std::int32_t ref) const;

    std::vector<SweepSwLnSegment>& m_segs;
    // Serves as the slope tie threshold in before, as the minimum sine in the intersection test,
    // and as both the slope and intercept limit in onLineOf.
    double m_alpha;
    double m_d;
    bool m_fullRepair;
    // Reference point for status comparisons; m_y is -infinity while the catcher runs.
    double m_x = 0.0;
    double m_y = 0.0;
    // The height that a kProbe comparison stands for.
    double m_probeY = 0.0;
    // 0 while the status is ordered as just before the event point; 1 once the event is being
    // applied, ordering as just after it.
    int m_phase = 0;
    Status m_status;
    Queue m_queue;
    std::vector<StatusIt> m_where;        // a segment's status entry while m_inStatus is set
    std::vector<std::uint8_t> m_inStatus; // 1 while the segment has an entry
    std::vector<std::uint8_t> m_mark;     // removal list membership
    std::vector<std::int32_t> m_touched;  // changed since the last repair
    std::uint64_t m_walks = 0;            // full walks that moved entries
    // Where the lines of two neighbours meet ahead of the sweep. The sweep does not test every new
    // pair of neighbours for a crossing; when the sweep passes such a point the pair is checked
    // again, which a walk over the whole status would otherwise find.
    struct Certificate
    {
        // Abscissa where the lines of a and b meet.
        double x;
        std::int32_t a;
        std::int32_t b;
        // Makes the std::greater priority queue a min-heap, so top is the nearest certificate.
        bool operator>(const Certificate& o) const { return x > o.x; }
    };
    std::priority_queue<Certificate, std::vector<Certificate>, std::greater<Certificate>> m_certificates;
    std::vector<SweepSwLnCrossing> m_crossings;
    // Pairs already exchanged at a crossing. Two segments cross once; under the tolerance order a
    // few crossings can find each other again behind the sweep and would cycle forever.
    std::unordered_set<std::uint64_t> m_exchanged;
    // Order-independent key with the larger index in the high 32 bits: (7, 3) and (3, 7) both give
    // (7 << 32) | 3.
    static std::uint64_t pairKey(std::int32_t a, std::int32_t b)
    {
        const auto lo = static_cast<std::uint32_t>(std::min(a, b));
        const auto hi = static_cast<std::uint32_t>(std::max(a, b));
        return (std::uint64_t(hi) << 32) | lo;
    }
};

bool StatusLess::operator()(const StatusEntry& a, const StatusEntry& b) const
{
    return sweep->before(a.seg, b.seg);
}

// A point within d of an existing event joins that event, so coincident endpoints share one node.
void Sweep::addEntry(const EventKey& p, std::int32_t seg, Role role)
{
    auto it = m_queue.find(p);
    if (it == m_queue.end())
        m_queue.emplace(p, EventNode::single(seg, role));
    else
        it->second.add(seg, role);
}

// Each segment gets a Start entry at (x0, y0) and an End entry at (x1, y1). A slope of +infinity
// or NaN fails the test, and such a segment never gets an event or a status entry.
void Sweep::setupQueue()
{
    for (std::size_t i = 0; i < m_segs.size(); ++i) {
        const SweepSwLnSegment& s = m_segs[i];
        if (!(s.slope < kInf))
            continue;
        addEntry({s.x0, s.y0}, static_cast<std::int32_t>(i), Role::Start);
        addEntry({s.x1, s.y1}, static_cast<std::int32_t>(i), Role::End);
    }
}

// Only events with more than 10 entries are thinned. Their Start entries are grouped by shared end
// point, and each group of three or more keeps one segment when its count is odd and two when it
// is even, which preserves the group's parity. Example: five starts sharing an end keep one, and
// four keep two. A dropped segment's End entry stays queued, but it is passed over because the
// segment never enters the status.
void Sweep::thinFans()
{
    const EventLess less{m_d};
    std::vector<std::int32_t> starts;
    for (auto& [key, node] : m_queue) {
        if (node.kind != EventNode::Set || node.entries.size() <= 10)
            continue;
        starts.clear();
        for (const SweepSwLnEventEntry& e : node.entries) {
            if (e.role == Role::Start)
                starts.push_back(e.segment);
        }
        // End points are compared under the queue order, with index breaking ties, so segments
        // with the same end point sit next to each other.
        toleranceSort(starts, [&](std::int32_t a, std::int32_t b) {
            const EventKey ka{m_segs[a].x1, m_segs[a].y1};
            const EventKey kb{m_segs[b].x1, m_segs[b].y1};
            if (less(ka, kb))
                return true;
            if (less(kb, ka))
                return false;
            return a < b;
        });
        std::vector<std::int32_t> drop;
        for (std::size_t g = 0; g < starts.size();) {
            const EventKey kg{m_segs[starts[g]].x1, m_segs[starts[g]].y1};
            std::size_t e = g + 1;
            while (e < starts.size()) {
                const EventKey ke{m_segs[starts[e]].x1, m_segs[starts[e]].y1};
                // A group grows while each end point is equivalent to the group's first end point,
                // not merely to its predecessor.
                if (less(kg, ke) || less(ke, kg))
                    break;
                ++e;
            }
            const std::size_t n = e - g;
            if (n >= 3) {
                const std::size_t keep = (n % 2 == 1) ? 1 : 2;
                for (std::size_t k = g + keep; k < e; ++k)
                    drop.push_back(starts[k]);
            }
            g = e;
        }
        if (drop.empty())
            continue;
        // Sorted for the binary_search in the removal predicate.
        std::sort(drop.begin(), drop.end());
        auto& entries = node.entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const SweepSwLnEventEntry& e) {
                                         return e.role == Role::Start &&
                                                std::binary_search(drop.begin(), drop.end(), e.segment);
                                     }),
                      entries.end());
    }
}

// Walks the events in queue order and moves each key whose x is within d of the previous key's x
// onto that x. Because prevX takes the snapped value, chains stop: with d = 0.01, the abscissas 0,
// 0.008 and 0.016 become 0, 0 and 0.016.
void Sweep::snapX()
{
    bool first = true;
    double prevX = 0.0;
    SweepSwLnEventEntry buf[2];
    for (auto& [key, node] : m_queue) {
        if (!first && std::fabs(key.x - prevX) <= m_d) {
            key.x = prevX;
            // Only Start and End entries exist before the sweep, so every non-Start entry is an
            // end point whose x1 must follow the key.
            for (const SweepSwLnEventEntry& e : node.view(buf)) {
                if (e.role == Role::Start)
                    m_segs[e.segment].x0 = prevX;
                else
                    m_segs[e.segment].x1 = prevX;
            }
        }
        prevX = key.x;
        first = false;
    }
}

// Records the new entry in the lookup table and marks the segment touched for the next local
// check.
StatusIt Sweep::insert(std::int32_t seg)
{
    StatusIt it = m_status.insert(StatusEntry{seg});
    m_where[seg] = it;
    m_inStatus[seg] = 1;
    touch(seg);
    return it;
}

void Sweep::touchNeighbours(StatusIt it)
{
    if (it != m_status.begin())
        touch(std::prev(it)->seg);
    auto next = std::next(it);
    if (next != m_status.end())
        touch(next->seg);
}

// The in-status flag is cleared only when the table still names this very entry.
void Sweep::erase(StatusIt it)
{
    touchNeighbours(it);
    const std::int32_t seg = it->seg;
    if (m_inStatus[seg] && m_where[seg] == it)
        m_inStatus[seg] = 0;
    m_status.erase(it);
}

// Swaps the segments of the two nodes while the tree is unchanged, so the segments trade places;
// the table follows them.
void Sweep::exchange(StatusIt ea, StatusIt eb)
{
    std::swap(ea->seg, eb->seg);
    m_where[ea->seg] = ea;
    m_where[eb->seg] = eb;
    touch(ea->seg);
    touch(eb->seg);
}

// Solves for the x where the two lines meet, using their intercepts. Example: y = x and y = -x + 2
// meet at x = (2 - 0) / (1 + 1) = 1. A certificate is kept only from d behind the sweep to d past
// the nearer right end. Exactly equal slopes give none.
void Sweep::schedule(std::int32_t a, std::int32_t b)
{
    const SweepSwLnSegment& sa = m_segs[a];
    const SweepSwLnSegment& sb = m_segs[b];
    if (sa.slope == sb.slope)
        return;
    const double x = ((sb.y0 - sb.slope * sb.x0) - (sa.y0 - sa.slope * sa.x0)) / (sa.slope - sb.slope);
    if (x >= m_x - m_d && x <= std::min(sa.x1, sb.x1) + m_d)
        m_certificates.push({x, a, b});
}

// Precondition: seg is in the status, because m_where is read without a check.
void Sweep::scheduleAround(std::int32_t seg)
{
    const StatusIt it = m_where[seg];
    if (it != m_status.begin())
        schedule(std::prev(it)->seg, seg);
    if (std::next(it) != m_status.end())
        schedule(seg, std::next(it)->seg);
}

// Entries through the event point change their order with the reference point and the phase,
// without being inserted or exchanged: they and their neighbours are checked too.
void Sweep::touchAtEventPoint()
{
    // Nothing is recorded in full-repair mode because every repair walks anyway.
    if (m_fullRepair || m_status.empty())
        return;
    m_probeY = m_y - m_d;
    // The lower_bound lands on the first entry whose height is not more than 2d below m_y. Entries
    // are then touched upward until one lies more than 2d above m_y; that entry is touched too.
    // Example with d = 0.01 and m_y = 5: the scan starts at about height 4.98 and stops after the
    // first entry above 5.02.
    auto it = m_status.lower_bound(StatusEntry{kProbe});
    if (it != m_status.begin())
        touch(std::prev(it)->seg);
    for (; it != m_status.end(); ++it) {
        touch(it->seg);
        if (sweepSwLnHeightAt(m_segs[it->seg], m_x) - m_y > 2 * m_d)
            break;
    }
}

// In full-repair mode the list stays empty, since repair walks the whole status every time.
void Sweep::touch(std::int32_t seg)
{
    if (!m_fullRepair)
        m_touched.push_back(seg);
}

// Certificates are first renewed around each touched entry. Every certificate reached by the sweep
// then touches both of its segments, and certificates whose segments have left the status or that
// lie behind the sweep are dropped. Each touched entry still present is compared with both
// neighbours, and the scan stops at the first pair out of order.
bool Sweep::localDisorder()
{
    for (std::int32_t seg : m_touched) {
        if (m_inStatus[seg])
            scheduleAround(seg);
    }
    // A pair meeting on the current abscissa changes its order with the event's height too: its
    // certificate stays until the sweep has left that abscissa.
    std::vector<Certificate> again;
    while (!m_certificates.empty() && m_certificates.top().x <= m_x + m_d) {
        const Certificate c = m_certificates.top();
        m_certificates.pop();
        m_touched.push_back(c.a);
        m_touched.push_back(c.b);
        if (c.x >= m_x - m_d && m_inStatus[c.a] && m_inStatus[c.b])
            again.push_back(c);
    }
    for (const Certificate& c : again)
        m_certificates.push(c);
    bool disorder = false;
    for (std::int32_t seg : m_touched) {
        if (disorder)
            break;
        if (!m_inStatus[seg])
            continue;
        StatusIt it = m_where[seg];
        if (it != m_status.begin() && before(seg, std::prev(it)->seg))
            disorder = true;
        auto next = std::next(it);
        if (next != m_status.end() && before(next->seg, seg))
            disorder = true;
    }
    m_touched.clear();
    return disorder;
}

// Returns whether entries moved. In local mode the walk runs only when the neighbour check finds
// disorder.
bool Sweep::repair()
{
    if (!m_fullRepair && !localDisorder())
        return false;
    return fullRepairWalk();
}

// One pass keeps a chain that never steps back under before; each entry sorting before the last
// kept one is taken out. Example: with order A, C, B and B before C, A and C are kept and B is
// removed and reinserted. Each walk that moves entries increments m_walks, which locateBoth uses
// to spot stale iterators.
bool Sweep::fullRepairWalk()
{
    m_touched.clear();
    if (m_status.size() < 2)
        return false;
    std::vector<std::int32_t> out;
    auto kept = m_status.begin();
    for (auto it = std::next(kept); it != m_status.end();) {
        if (before(it->seg, kept->seg)) {
            out.push_back(it->seg);
            m_inStatus[it->seg] = 0;
            it = m_status.erase(it);
        } else {
            kept = it++;
        }
    }
    if (out.empty())
        return false;
    ++m_walks;
    // Re-insert in status order, each search starting from the previous insertion.
    toleranceSort(out, [this](std::int32_t a, std::int32_t b) { return before(a, b); });
    StatusIt hint = m_status.end();
    for (std::int32_t seg : out) {
        StatusIt it;
        // When seg does not sort before the previous insertion, and its successor is the end or
        // sorts above seg, the hinted insert places seg right after it. Otherwise the search
        // starts from the root.
        if (hint != m_status.end() && !before(seg, hint->seg)) {
            auto next = std::next(hint);
            it = (next == m_status.end() || before(seg, next->seg)) ? m_status.insert(next, StatusEntry{seg})
                                                                     : m_status.insert(StatusEntry{seg});
        } else {
            it = m_status.insert(StatusEntry{seg});
        }
        m_where[seg] = it;
        m_inStatus[seg] = 1;
        hint = it;
    }
    if (!m_fullRepair) {
        // The walk changed neighbours anywhere: certify every pair of neighbours afresh.
        m_certificates = {};
        for (auto it = m_status.begin(), next = std::next(it); next != m_status.end(); it = next++)
            schedule(it->seg, next->seg);
    }
    return true;
}

// Follows the chain of equivalent neighbours down. Each step only needs to tie with the next
// entry, so the ends of a bundle need not tie with each other.
StatusIt Sweep::bundleBottom(StatusIt it) const
{
    while (it != m_status.begin()) {
        auto prev = std::prev(it);
        if (!equivalent(prev->seg, it->seg))
            break;
        it = prev;
    }
    return it;
}

StatusIt Sweep::bundleTop(StatusIt it) const
{
    for (;;) {
        auto next = std::next(it);
        if (next == m_status.end() || !equivalent(it->seg, next->seg))
            return it;
        it = next;
    }
}

// lower_bound gives the first entry not below seg, and the scan goes up through the entries that
// tie with seg. An out-of-order status can hide the entry, and then the result is end.
StatusIt Sweep::lookupInBundle(std::int32_t seg) const
{
    for (auto it = m_status.lower_bound(StatusEntry{seg}); it != m_status.end(); ++it) {
        if (it->seg == seg)
            return it;
        if (before(seg, it->seg))
            break;
    }
    return m_status.end();
}

// The last fallback: the same entry a scan of the whole status finds, without the scan.
StatusIt Sweep::directTableLookup(std::int32_t seg) const
{
    // const_cast only converts end to the non-const iterator type that StatusIt is.
    return m_inStatus[seg] ? m_where[seg] : StatusIt(const_cast<Status&>(m_status).end());
}

std::pair<StatusIt, StatusIt> Sweep::locateBoth(std::int32_t first, std::int32_t second)
{
    StatusIt a = locate(first, false);
    const std::uint64_t walks = m_walks;
    const StatusIt b = locate(second, false);
    // The first entry is read again only when a walk ran during the second lookup and the first
    // was found.
    if (m_walks != walks && a != m_status.end())
        a = directTableLookup(first);
    return {a, b};
}

StatusIt Sweep::locate(std::int32_t seg, bool inRemovals)
{
    // Out-of-range indices and segments not in the status, such as those dropped by thinFans, give
    // end.
    if (seg < 0 || static_cast<std::size_t>(seg) >= m_segs.size() || !m_inStatus[seg])
        return m_status.end();
    StatusIt it = lookupInBundle(seg);
    if (it != m_status.end())
        return it;
    // While removals are collected no walk may run, because it would erase and reinsert entries
    // and invalidate the iterators already gathered.
    if (!inRemovals && fullRepairWalk()) {
        it = lookupInBundle(seg);
        if (it != m_status.end())
            return it;
    }
    return directTableLookup(seg);
}

// The order comes from the heights at d left of the crossing. When b is higher there by more than
// d the record is (a, b), otherwise (b, a). Example: heights 1.0 for a and 1.5 for b give {a, b}.
void Sweep::testPair(std::int32_t a, std::int32_t b, bool needBeyond)
{
    Point2d p;
    if (!intersectSweepSwLnSegments(m_segs[a], m_segs[b], {m_alpha, m_d}, p))
        return;
    if (needBeyond && !beyond(p))
        return;
    const double xs = p.x - m_d;
    const bool bHigher = sweepSwLnHeightAt(m_segs[b], xs) - sweepSwLnHeightAt(m_segs[a], xs) > m_d;
    m_crossings.push_back(bHigher ? SweepSwLnCrossing{a, b, p.x, p.y} : SweepSwLnCrossing{b, a, p.x, p.y});
}

// Has no beyond check, so a crossing at the current event point is recorded too.
void Sweep::recordPair(std::int32_t lower, std::int32_t upper)
{
    Point2d p;
    if (intersectSweepSwLnSegments(m_segs[lower], m_segs[upper], {m_alpha, m_d}, p))
        m_crossings.push_back({lower, upper, p.x, p.y});
}

// Tests every entry of the run starting at a and tying with a against every entry of the run
// starting at b. The loops go upward only, so callers pass the bottom of each run.
void Sweep::bundleTest(StatusIt a, StatusIt b)
{
    for (auto ia = a; ia != m_status.end() && !before(a->seg, ia->seg); ++ia) {
        for (auto ib = b; ib != m_status.end() && !before(b->seg, ib->seg); ++ib)
            testPair(ia->seg, ib->seg, true);
    }
}

bool Sweep::onLineOf(std::int32_t s, std::int32_t ref) const
{
    const SweepSwLnSegment& a = m_segs[s];
    const SweepSwLnSegment& b = m_segs[ref];
    const double ia = a.y0 - a.slope * a.x0;
    const double ib = b.y0 - b.slope * b.x0;
    return std::fabs(a.slope - b.slope) <= m_alpha && std::fabs(ia - ib) <= m_alpha;
}

void Sweep::queueCrossing(const SweepSwLnCrossing& c)
{
    // A pair is exchanged at most once, so a crossing found again for that pair is ignored.
    if (m_exchanged.count(pairKey(c.first, c.second)))
        return;
    const EventKey key{c.x, c.y};
    QueueIt ev = m_queue.find(key);
    // A new point becomes a Pair with first as the lower segment; an existing event gets both
    // segments as Crossing entries.
    if (ev == m_queue.end()) {
        ev = m_queue.emplace(key, EventNode::pair(c.first, c.second)).first;
    } else {
        ev->second.add(c.first, Role::Crossing);
        ev->second.add(c.second, Role::Crossing);
    }
    const auto [ef, eg] = locateBoth(c.first, c.second);
    if (ef == m_status.end() || eg == m_status.end())
        return;
    const SweepSwLnTolerance tol{m_alpha, m_d};
    Point2d unused;
    // Collinear companions of f below it that also cross g.
    for (auto it = ef; it != m_status.begin();) {
        --it;
        if (!onLineOf(it->seg, c.first))
            break;
        if (intersectSweepSwLnSegments(m_segs[it->seg], m_segs[c.second], tol, unused)) {
            ev->second.add(it->seg, Role::Crossing);
            ev->second.add(c.second, Role::Crossing);
        }
    }
    // Collinear companions of g above it, against f and its companions below.
    for (auto s = std::next(eg); s != m_status.end() && onLineOf(s->seg, c.second); ++s) {
        // Each companion s above g is tested against f and the entries below f that stay on f's
        // line.
        for (auto g = ef;;) {
            if (!onLineOf(g->seg, c.first))
                break;
            if (intersectSweepSwLnSegments(m_segs[g->seg], m_segs[s->seg], tol, unused)) {
                ev->second.add(g->seg, Role::Crossing);
                ev->second.add(s->seg, Role::Crossing);
            }
            if (g == m_status.begin())
                break;
            --g;
        }
    }
}

// Collects the non-Start entries still in the status for removal, each once thanks to m_mark. When
// every entry is an End, the nearest unmarked bundles below and above the removed range are found
// before the removal. Then the Start and Crossing entries are inserted, the steepest against the
// bundle above and the least steep against the bundle below; with nothing inserted, the bundles
// that have become neighbours are tested.
void Sweep::generalPath(const EventNode& node, bool& insertedAny)
{
    std::vector<StatusIt> removal;
    bool allEnd = true;
    for (const SweepSwLnEventEntry& e : node.entries) {
        if (e.role != Role::End)
            allEnd = false;
        if (e.role == Role::Start)
            continue;
        StatusIt it = locate(e.segment, true);
        if (it != m_status.end() && !m_mark[it->seg]) {
            m_mark[it->seg] = 1;
            removal.push_back(it);
        }
    }
    StatusIt below = m_status.end();
    StatusIt above = m_status.end();
    bool haveBelow = false;
    bool haveAbove = false;
    // Starting from the lowest and highest removed entries, each walk skips whole bundles that are
    // marked, so the first unmarked bundle on each side becomes the new neighbour after the
    // removal.
    if (allEnd && !removal.empty()) {
        StatusIt lo = removal.front();
        StatusIt hi = removal.front();
        for (StatusIt r : removal) {
            if (before(r->seg, lo->seg))
                lo = r;
            if (before(hi->seg, r->seg))
                hi = r;
        }
        lo = bundleBottom(lo);
        hi = bundleTop(hi);
        for (StatusIt cur = lo; cur != m_status.begin();) {
            StatusIt step = bundleBottom(std::prev(cur));
            if (m_mark[step->seg]) {
                cur = step;
                continue;
            }
            below = step;
            haveBelow = true;
            break;
        }
        for (StatusIt cur = hi;;) {
            StatusIt step = std::next(cur);
            if (step == m_status.end())
                break;
            if (m_mark[step->seg]) {
                cur = bundleTop(step);
                continue;
            }
            above = step;
            haveAbove = true;
            break;
        }
    }
    for (StatusIt r : removal) {
        m_mark[r->seg] = 0;
        erase(r);
    }
    // Unless an all-End event found neighbours on both sides, the status is put in phase 1 and
    // checked before the insertions.
    if (!(allEnd && haveBelow && haveAbove)) {
        m_phase = 1;
        repair();
    }

    std::int32_t maxSeg = -1;
    std::int32_t minSeg = -1;
    for (const SweepSwLnEventEntry& e : node.entries) {
        if (e.role == Role::End)
            continue;
        insert(e.segment);
        // Just right of a shared point the steepest line is highest and the least steep is lowest,
        // so only these two can meet the bundles next to the inserted group.
        if (maxSeg < 0 || m_segs[e.segment].slope > m_segs[maxSeg].slope)
            maxSeg = e.segment;
        if (minSeg < 0 || m_segs[e.segment].slope < m_segs[minSeg].slope)
            minSeg = e.segment;
    }
    insertedAny = maxSeg >= 0;
    if (insertedAny) {
        // lower_bound finds the first entry not below the segment. End means the status is out of
        // order, so a walk runs and the search is repeated.
        StatusIt lmax = m_status.lower_bound(StatusEntry{maxSeg});
        StatusIt lmin = m_status.lower_bound(StatusEntry{minSeg});
        if (lmax == m_status.end() || lmin == m_status.end()) {
            fullRepairWalk();
            lmax = m_status.lower_bound(StatusEntry{maxSeg});
            lmin = m_status.lower_bound(StatusEntry{minSeg});
        }
        if (lmax != m_status.end()) {
            StatusIt up = std::next(bundleTop(lmax));
            if (up != m_status.end())
                bundleTest(up, lmax);
        }
        if (lmin != m_status.end() && lmin != m_status.begin())
            bundleTest(lmin, bundleBottom(std::prev(lmin)));
    } else if (haveBelow && haveAbove) {
        bundleTest(below, above);
    }
}

// A lone Start is inserted in phase 1 and recorded against the run of entries directly above and
// the run directly below it; each scan stops where an entry sorts strictly beyond its predecessor.
// A lone End tests each entry of the run directly above its bundle against the single entry below
// the bundle, then leaves.
void Sweep::singlePath(const EventNode& node)
{
    if (node.kind == EventNode::Single && node.role == Role::Start) {
        const std::int32_t s = node.seg;
        m_phase = 1;
        const StatusIt it = insert(s);
        for (auto up = std::next(it), prev = it; up != m_status.end(); prev = up, ++up) {
            if (prev != it && before(prev->seg, up->seg))
                break;
            recordPair(s, up->seg);
        }
        if (it != m_status.begin()) {
            for (auto down = std::prev(it), prev = it;; prev = down, --down) {
                if (prev != it && before(down->seg, prev->seg))
                    break;
                recordPair(down->seg, s);
                if (down == m_status.begin())
                    break;
            }
        }
        return;
    }
    if (node.kind == EventNode::Single && node.role == Role::End) {
        const StatusIt es = locate(node.seg, false);
        if (es == m_status.end())
            return;
        const StatusIt bottom = bundleBottom(es);
        const StatusIt up = std::next(bundleTop(es));
        if (bottom != m_status.begin() && up != m_status.end()) {
            const std::int32_t lower = std::prev(bottom)->seg;
            for (auto ib = up; ib != m_status.end() && !before(up->seg, ib->seg); ++ib)
                testPair(ib->seg, lower, true);
        }
        erase(es);
        return;
    }
    if (node.kind == EventNode::Single) {
        // A lone crossing entry: its partner did not join the event.
        return;
    }
    // seg is the lower segment of the pair and seg2 the upper. After the exchange a takes b's
    // place and b takes a's place, so a is tested against the entry above b's old place and b
    // against the entry below a's old place.
    const std::int32_t a = node.seg;
    const std::int32_t b = node.seg2;
    const auto [eb, ea] = locateBoth(b, a);
    if (ea == m_status.end() || eb == m_status.end() || ea == eb)
        return;
    const StatusIt up = std::next(eb);
    if (up != m_status.end())
        testPair(up->seg, a, true);
    if (ea != m_status.begin())
        testPair(b, std::prev(ea)->seg, true);
    exchange(ea, eb);
    m_exchanged.insert(pairKey(a, b));
    m_phase = 1;
}

// Each round takes the first event, shows it to the catcher, then switches to phase 0 at the
// event's height and checks the order before applying the event.
void Sweep::run(SweepSwLnEventCatcher& catcher)
{
    setupQueue();
    thinFans();
    snapX();
    SweepSwLnEventEntry buf[2];
    while (!m_queue.empty()) {
        const QueueIt ev = m_queue.begin();
        const Point2d p(ev->first.x, ev->first.y);
        m_x = p.x;
        // With m_y at -infinity every height is more than d above it, so any comparison made while
        // the catcher runs uses the steeper-below rule.
        m_y = -kInf;
        catcher.onEvent(p, SweepSwLnStatusView(&m_status), ev->second.view(buf), SweepSwLnQueueView(m_queue.size()));
        m_y = p.y;
        m_phase = 0;
        touchAtEventPoint();
        repair();
        m_crossings.clear();
        m_crossings.reserve(2);
        // Crossings found at this very point join the emptied node and go with it.
        const EventNode node = std::move(ev->second);
        // Set nodes take the general path; Single and Pair nodes are handled inline.
        if (node.kind == EventNode::Set) {
            bool insertedAny = false;
            generalPath(node, insertedAny);
        } else {
            singlePath(node);
        }
        for (const SweepSwLnCrossing& c : m_crossings)
            queueCrossing(c);
        // The event is erased only after the crossings are queued, because a crossing at this
        // point finds this node.
        m_queue.erase(ev);
    }
}

// Counts catcher calls when a counter is given.
struct NoopCatcher final : SweepSwLnEventCatcher
{
    std::uint64_t* counter = nullptr;
    void onEvent(const Point2d&, const SweepSwLnStatusView&, ArrayView<SweepSwLnEventEntry>,
                 const SweepSwLnQueueView&) override
    {
        if (counter)
            ++*counter;
    }
};

// Counts catcher calls when a counter is given, like NoopCatcher.
struct CountingCatcher final : SweepSwLnEventCatcher
{
    std::uint64_t* counter = nullptr;
    void onEvent(const Point2d&, const SweepSwLnStatusView&, ArrayView<SweepSwLnEventEntry>,
                 const SweepSwLnQueueView&) override
    {
        if (counter)
            ++*counter;
    }
};

// Records each event point with the status order as it stands before the event is applied.
struct SnapshotCatcher final : SweepSwLnEventCatcher
{
    std::vector<SweepSwLnSnapshot>* snapshots = nullptr;
    void onEvent(const Point2d& p, const SweepSwLnStatusView& status, ArrayView<SweepSwLnEventEntry>,
                 const SweepSwLnQueueView&) override
    {
        if (!snapshots)
            return;
        SweepSwLnSnapshot snap;
        snap.x = p.x;
        snap.y = p.y;
        snap.order.reserve(status.size());
        status.appendOrder(snap.order);
        snapshots->push_back(std::move(snap));
    }
};

// Tells whether q lies inside the interval from u to v under tolerance d. A degenerate interval
// accepts q within d of u; otherwise q must be more than d inside both ends. Example with u = 0, v
// = 1 and d = 0.01: q = 0.5 passes, while q = 0.005 and q = 1.0 fail.
bool interior(double u, double v, double q, double d)
{
    return (std::fabs(u - v) <= d && std::fabs(u - q) <= d) || (q - u > d && v - q > d) || (u - q > d && q - v > d);
}

} // namespace

// The view holds the status through an untyped pointer and casts it back to Status.
std::size_t SweepSwLnStatusView::size() const
{
    return static_cast<const Status*>(m_status)->size();
}

void SweepSwLnStatusView::appendOrder(std::vector<std::int32_t>& out) const
{
    for (const StatusEntry& e : *static_cast<const Status*>(m_status))
        out.push_back(e.seg);
}

namespace detail {

// fullRepair true makes every repair walk the whole status; false uses the local checks and
// certificates.
void runSweepSwLn(SweepSwLnEventCatcher& catcher, std::vector<SweepSwLnSegment>& segments,
                  const SweepSwLnTolerance& tolerance, bool fullRepair)
{
    Sweep sweep(segments, tolerance, fullRepair);
    sweep.run(catcher);
}

} // namespace detail

void runSweepSwLn(SweepSwLnEventCatcher& catcher, std::vector<SweepSwLnSegment>& segments,
                  const SweepSwLnTolerance& tolerance)
{
    detail::runSweepSwLn(catcher, segments, tolerance, false);
}

// The counter is zeroed first. An empty input runs no sweep, and tol serves as both the angle and
// the distance tolerance.
void countSweepSwLnEvents(std::vector<SweepSwLnSegment>& segments, double tol, std::uint64_t* counter)
{
    if (counter)
        *counter = 0;
    if (segments.empty())
        return;
    NoopCatcher catcher;
    catcher.counter = counter;
    runSweepSwLn(catcher, segments, {tol, tol});
}

// The weld of -1 makes the segment builder fall back to tol.
void countLoopSweepSwLnEvents(const std::vector<std::vector<Point2d>>& loopsA,
                              const std::vector<std::vector<Point2d>>& loopsB, double tol,
                              std::uint64_t* counter)
{
    if (counter)
        *counter = 0;
    std::vector<SweepSwLnSegment> segments;
    buildSweepSwLnSegments(loopsA, loopsB, tol, segments, -1.0);
    if (segments.empty())
        return;
    CountingCatcher catcher;
    catcher.counter = counter;
    runSweepSwLn(catcher, segments, {tol, tol});
}

// The list is cleared first, and an empty input leaves it empty.
void collectSweepSwLnSnapshots(std::vector<SweepSwLnSegment>& segments, double tol,
                               std::vector<SweepSwLnSnapshot>& snapshots)
{
    snapshots.clear();
    if (segments.empty())
        return;
    SnapshotCatcher catcher;
    catcher.snapshots = &snapshots;
    runSweepSwLn(catcher, segments, {tol, tol});
}

// Segments from loopsA come first and those from loopsB follow, so the indices continue. The weld
// distance is used only when positive and finite, otherwise tol is used.
void buildSweepSwLnSegments(const std::vector<std::vector<Point2d>>& loopsA,
                            const std::vector<std::vector<Point2d>>& loopsB, double tol,
                            std::vector<SweepSwLnSegment>& out, double weld)
{
    out.clear();
    std::size_t total = 0;
    for (const auto& l : loopsA)
        total += l.size();
    for (const auto& l : loopsB)
        total += l.size();
    out.reserve(total);
    const double w = (weld > 0.0 && std::isfinite(weld)) ? weld : tol;
    for (const auto& l : loopsA)
        appendLoopSweepSwLnSegments(l, w, out);
    for (const auto& l : loopsB)
        appendLoopSweepSwLnSegments(l, w, out);
}

// Points within w of the last kept point are dropped, and so is a closing point within w of the
// first. Edges shorter than w or with |dx| below w are skipped, and each remaining edge is stored
// left to right with its slope. Example: (0,0), (1,0), (1,1) gives slope 0 for the first edge and
// slope 1 for (0,0) to (1,1); the vertical edge is skipped. A loop of two kept points yields the
// same edge twice.
void appendLoopSweepSwLnSegments(ArrayView<Point2d> points, double w, std::vector<SweepSwLnSegment>& out)
{
    if (points.empty() || points.size() < 2)
        return;
    w = std::max(w, 1e-15);
    std::vector<Point2d> kept;
    kept.reserve(points.size());
    kept.push_back(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].distanceTo(kept.back()) > w)
            kept.push_back(points[i]);
    }
    if (kept.size() > 1 && kept.back().distanceTo(kept.front()) <= w)
        kept.pop_back();
    const std::size_t m = kept.size();
    if (m < 2)
        return;
    auto edge = [&](const Point2d& a, const Point2d& b) {
        const double dx = b.x - a.x;
        if (a.distanceTo(b) <= w || std::fabs(dx) < w)
            return;
        const Point2d& l = dx > 0 ? a : b;
        const Point2d& r = dx > 0 ? b : a;
        out.push_back({l.x, l.y, r.x, r.y, (r.y - l.y) / (r.x - l.x)});
    };
    for (std::size_t k = 0; k + 1 < m; ++k)
        edge(kept[k], kept[k + 1]);
    edge(kept[m - 1], kept[0]);
}

bool intersectSweepSwLnSegments(const SweepSwLnSegment& a, const SweepSwLnSegment& b,
                                const SweepSwLnTolerance& tolerance, Point2d& point)
{
    const double alpha = tolerance.angleTolerance;
    const double d = tolerance.distanceTolerance;
    const double dax = a.x1 - a.x0, day = a.y1 - a.y0;
    const double dbx = b.x1 - b.x0, dby = b.y1 - b.y0;
    // c is the cross product of the directions. It is exactly zero for parallel or zero-length
    // segments, which also keeps the division below from dividing by zero.
    const double c = dbx * day - dax * dby;
    if (c == 0.0)
        return false;
    // sine2 is the squared sine of the angle between the segments, and it must exceed alpha
    // squared.
    const double sine2 = c * c / ((dbx * dbx + dby * dby) * (dax * dax + day * day));
    if (!(sine2 > alpha * alpha))
        return false;
    // t is the position along a from Cramer's rule. Example: a from (0,0) to (2,2) and b from
    // (0,2) to (2,0) give c = 8, t = 4/8 = 0.5 and p = (1,1).
    const double t = (dbx * (b.y0 - a.y0) - (b.x0 - a.x0) * dby) / c;
    const Point2d p(a.x0 + t * dax, a.y0 + t * day);
    // Each coordinate of p must be inside both segments by more than d, so crossings near an
    // endpoint are rejected unless that coordinate's range is degenerate.
    if (!interior(a.x0, a.x1, p.x, d) || !interior(a.y0, a.y1, p.y, d) || !interior(b.x0, b.x1, p.x, d) ||
        !interior(b.y0, b.y1, p.y, d))
        return false;
    point = p;
    return true;
}

} // namespace mervik::geometry
