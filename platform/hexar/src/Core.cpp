/*
 * Keeps the process-wide count of live engine objects and the panic handler, both atomic so any
 * thread may use them. Each Object constructor increments the count and each destructor decrements
 * it; panic passes messages to the installed handler or else to a Qt warning.
 */
#include "Core.h"

#include <hexar/hxr.h>

#include <QtGlobal>

#include <atomic>

namespace hexar {

namespace {
std::atomic<uint64_t> g_live{0};
std::atomic<HxrPanicHandler> g_panicHandler{nullptr};
} // namespace

Object::Object(Kind kind) noexcept : kind_(kind)
{
    g_live.fetch_add(1, std::memory_order_relaxed);
}

Object::~Object()
{
    // Clearing the marker makes alive() report false for this object from here on.
    magic_ = 0;
    g_live.fetch_sub(1, std::memory_order_relaxed);
}

uint64_t Object::liveCount() noexcept
{
    return g_live.load(std::memory_order_relaxed);
}

void panic(const std::string& message) noexcept
{
    if (HxrPanicHandler h = g_panicHandler.load())
        h(message.c_str());
    else
        qWarning("[Hexar] %s", message.c_str());
}

} // namespace hexar

extern "C" {

void hxrSetPanicHandler(HxrPanicHandler handler)
{
    hexar::g_panicHandler.store(handler);
}

uint64_t hxrLiveObjectCount(void)
{
    return hexar::Object::liveCount();
}

} // extern "C"
