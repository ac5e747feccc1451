#pragma once
// Planar polygon partitioner: one outer ring and hole rings (indices into a caller-owned point
// array) become rings that can each be drawn as a triangle fan. Holes are bridged to the outer
// ring, then the joined ring is cut along diagonals from its reflex vertices. Library-internal.

#include "ShapeKernel/Point3d.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mervik::geometry::CompatGeTess2 {

class MemoryHolder;
struct Contour;

struct Vertex
{
    Contour* owner = nullptr;
    Vertex* next = nullptr;
    Vertex* prev = nullptr;
    std::int32_t index = 0;
    std::int32_t tag = 0;
};

struct Contour
{
    static constexpr std::uint32_t kIs2d = 1u;

    MemoryHolder* holder = nullptr;
    Vertex* head = nullptr;
    Contour* next = nullptr;
    const void* points = nullptr;
    std::uint32_t flags = 0;
    bool clockwise = false; // signed area negative, as last measured
    bool state = false;     // degenerate after the orientation test; "uncut qualifying vertex" while splitting
    double tolerance = 0.0;

    static constexpr std::size_t kBrokenRing = static_cast<std::size_t>(-1);

    // Inserts a node before the head (at the end of the ring); null when the holder is exhausted.
    Vertex* appendVertex(std::int32_t index, std::int32_t tag);
    Point2d pointOf(const Vertex* v) const;
    // Nodes on the ring; kBrokenRing when the walk from the head does not come back to it within
    // as many steps as the holder has handed out nodes.
    std::size_t size() const;
};

// Allocator of nodes and contours; records live until the holder is destroyed.
class MemoryHolder
{
public:
    virtual Vertex* allocVertex() = 0;
    virtual void freeVertex(Vertex* v) = 0;
    virtual Contour* allocContour() = 0;
    virtual void freeContour(Contour* c) = 0;
    virtual ~MemoryHolder() = default;
    // Nodes handed out so far: no closed ring can be longer.
    virtual std::size_t vertexCount() const = 0;
    // True once an allocation was refused; the partition stops and its result must be discarded.
    bool exhausted() const { return m_exhausted; }

protected:
    bool m_exhausted = false;
};

// Pools of fixed-size blocks. Growing past the block limit (or out of memory) reports
// kInvalidInput and hands out null instead of throwing.
class OptimizedHolder : public MemoryHolder
{
public:
    OptimizedHolder(std::size_t vertexCapacity, std::size_t contourCapacity,
                    std::size_t maxBlocks = static_cast<std::size_t>(-1) / 2);
    ~OptimizedHolder() override;
    OptimizedHolder(const OptimizedHolder&) = delete;
    OptimizedHolder& operator=(const OptimizedHolder&) = delete;

    Vertex* allocVertex() override;
    void freeVertex(Vertex*) override {}
    std::size_t vertexCount() const override { return m_vertexCount; }
    Contour* allocContour() override;
    void freeContour(Contour*) override {}

private:
    template <typename T>
    struct Pool
    {
        std::size_t capacity = 0;
        std::size_t used = 0;
        bool firstIsCurrent = true;
        T* first = nullptr;
        std::vector<T*> blocks; // later blocks, newest first
    };
    template <typename T>
    T* take(Pool<T>& pool);
    template <typename T>
    void release(Pool<T>& pool);

    Pool<Vertex> m_vertices;
    Pool<Contour> m_contours;
    std::size_t m_maxBlocks;
    std::size_t m_vertexCount = 0;
};

Contour* createContour(const void* points, bool is2d, MemoryHolder* holder);

// Runs the partition on the list that starts with the outer ring; returns `first`, or null when
// the partition failed (an exhausted holder or a ring the input left broken): the contours must
// then be discarded. Every walk around a ring is bounded, whatever the input.
Contour* partition(Contour* first);

} // namespace mervik::geometry::CompatGeTess2
