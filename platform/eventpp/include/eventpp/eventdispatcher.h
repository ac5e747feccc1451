#pragma once

#include "callbacklist.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace eventpp {

template <typename Event, typename Prototype>
class EventDispatcher;

// Callback lists keyed by event. The dispatcher's mutex guards only the map: a dispatch looks its
// list up under it and calls the listeners outside it, on the dispatching thread.
template <typename Event, typename R, typename... Args>
class EventDispatcher<Event, R(Args...)> {
public:
    using List = CallbackList<R(Args...)>;
    using Callback = typename List::Callback;
    using Handle = typename List::Handle;

    Handle appendListener(const Event& event, Callback callback)
    {
        std::shared_ptr<List> list;
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::shared_ptr<List>& slot = lists[event];
            if (!slot)
                slot = std::make_shared<List>();
            list = slot;
        }
        return list->append(std::move(callback));
    }

    bool removeListener(const Event& event, const Handle& handle)
    {
        std::shared_ptr<List> list = find(event);
        return list && list->remove(handle);
    }

    template <typename... A>
    void dispatch(const Event& event, A&&... args) const
    {
        if (std::shared_ptr<List> list = find(event))
            (*list)(std::forward<A>(args)...);
    }

private:
    std::shared_ptr<List> find(const Event& event) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = lists.find(event);
        return it == lists.end() ? std::shared_ptr<List>() : it->second;
    }

    mutable std::mutex mutex;
    std::unordered_map<Event, std::shared_ptr<List>> lists;
};

} // namespace eventpp
