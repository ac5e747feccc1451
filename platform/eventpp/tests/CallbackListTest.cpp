/*
 * Exercises CallbackList and EventDispatcher through gtest, covering four things: call order and
 * removal by handle, the snapshot rule for changes made inside a dispatch, routing by event, and
 * concurrent append, remove and dispatch from several threads.
 */
#include <eventpp/eventdispatcher.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using List = eventpp::CallbackList<void(int)>;
using Dispatcher = eventpp::EventDispatcher<int, void(int, std::vector<int>&)>;

TEST(CallbackList, CallsInAppendOrderAndRemovesByHandle)
{
    List list;
    std::vector<int> calls;
    auto a = list.append([&](int v) { calls.push_back(v * 1); });
    auto b = list.append([&](int v) { calls.push_back(v * 10); });
    list.append([&](int v) { calls.push_back(v * 100); });
    // Each call records 2 scaled by 1, 10 and 100, in append order.
    list(2);
    EXPECT_EQ(calls, (std::vector<int>{2, 20, 200}));

    EXPECT_TRUE(list.remove(b));
    // The first remove dropped the list's only strong reference to the node, so the handle no
    // longer locks and this remove answers false; for the same reason b tests false.
    EXPECT_FALSE(list.remove(b));
    EXPECT_FALSE(b);
    calls.clear();
    list(1);
    EXPECT_EQ(calls, (std::vector<int>{1, 100}));
    EXPECT_TRUE(a);
}

TEST(CallbackList, ChangesDuringADispatchTakeEffectAsSpecified)
{
    List list;
    std::vector<int> calls;
    List::Handle second;
    list.append([&](int v) {
        calls.push_back(1);
        list.remove(second);                                  // skipped by this dispatch
        list.append([&](int) { calls.push_back(3); });        // waits for the next one
    });
    second = list.append([&](int) { calls.push_back(2); });
    // The dispatch iterates the snapshot taken before the first callback ran. Callback 2 is marked
    // dead and skipped, and callback 3 is not in that snapshot.
    list(0);
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST(EventDispatcher, DispatchesPerEventAndIgnoresUnknownEvents)
{
    Dispatcher d;
    std::vector<int> got;
    auto h = d.appendListener(7, [](int v, std::vector<int>& out) { out.push_back(v); });
    d.appendListener(8, [](int v, std::vector<int>& out) { out.push_back(-v); });
    d.dispatch(7, 5, got);
    d.dispatch(8, 5, got);
    // Event 9 has no list, so find answers null and nothing runs.
    d.dispatch(9, 5, got);
    EXPECT_EQ(got, (std::vector<int>{5, -5}));
    EXPECT_FALSE(d.removeListener(8, h)); // the handle belongs to event 7
    EXPECT_TRUE(d.removeListener(7, h));
    got.clear();
    d.dispatch(7, 5, got);
    EXPECT_TRUE(got.empty());
}

TEST(EventDispatcher, SurvivesConcurrentAppendRemoveAndDispatch)
{
    using Counting = eventpp::EventDispatcher<int, void(std::atomic<int>&)>;
    Counting d;
    std::atomic<int> hits{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                auto h = d.appendListener(i % 3, [](std::atomic<int>& n) { n.fetch_add(1); });
                // For t = 0 the dispatched event equals the one just appended to, so hits grows on
                // every iteration of that thread, which the final check relies on.
                d.dispatch((i + t) % 3, hits);
                d.removeListener(i % 3, h);
            }
        });
    }
    std::thread dispatcher([&] {
        while (!stop.load())
            d.dispatch(1, hits);
    });
    for (auto& t : threads)
        t.join();
    stop = true;
    dispatcher.join();
    std::atomic<int> after{0};
    for (int e = 0; e < 3; ++e)
        d.dispatch(e, after);
    // Each thread removed every listener it added, so no callback remains on events 0 to 2.
    EXPECT_EQ(after.load(), 0);
    EXPECT_GT(hits.load(), 0);
}
