#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace eventpp {

template <typename Prototype>
class CallbackList;

// An ordered list of callbacks that any thread may append to, remove from and dispatch.
// A dispatch calls the callbacks that were in the list when it began, in append order, without
// holding the list's mutex; a callback removed meanwhile is skipped, one appended meanwhile waits
// for the next dispatch.
template <typename R, typename... Args>
class CallbackList<R(Args...)> {
public:
    using Callback = std::function<R(Args...)>;

private:
    struct Node {
        explicit Node(Callback cb) : callback(std::move(cb)) {}
        Callback callback;
        std::atomic<bool> alive{true};
    };
    using NodePtr = std::shared_ptr<Node>;
    using Snapshot = std::shared_ptr<const std::vector<NodePtr>>;

public:
    // Refers to one appended callback; empty once the list or the callback is gone.
    class Handle {
    public:
        Handle() = default;
        explicit operator bool() const { return !node.expired(); }

    private:
        friend class CallbackList;
        explicit Handle(const NodePtr& n) : node(n) {}
        std::weak_ptr<Node> node;
    };

    CallbackList() = default;
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;

    Handle append(Callback callback)
    {
        auto node = std::make_shared<Node>(std::move(callback));
        std::lock_guard<std::mutex> lock(mutex);
        auto next = std::make_shared<std::vector<NodePtr>>();
        if (nodes) {
            next->reserve(nodes->size() + 1);
            *next = *nodes;
        }
        next->push_back(node);
        nodes = std::move(next);
        return Handle(node);
    }

    // True when the callback was in this list and is now removed.
    bool remove(const Handle& handle)
    {
        NodePtr node = handle.node.lock();
        if (!node)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        if (!nodes)
            return false;
        auto next = std::make_shared<std::vector<NodePtr>>();
        next->reserve(nodes->size());
        bool found = false;
        for (const NodePtr& n : *nodes) {
            if (n == node)
                found = true;
            else
                next->push_back(n);
        }
        if (!found)
            return false;
        node->alive.store(false, std::memory_order_release);
        nodes = next->empty() ? Snapshot() : Snapshot(std::move(next));
        return true;
    }

    bool empty() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !nodes;
    }

    template <typename... A>
    void operator()(A&&... args) const
    {
        Snapshot snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex);
            snapshot = nodes;
        }
        if (!snapshot)
            return;
        for (const NodePtr& node : *snapshot) {
            if (node->alive.load(std::memory_order_acquire))
                node->callback(args...);
        }
    }

private:
    mutable std::mutex mutex;
    Snapshot nodes;
};

} // namespace eventpp
