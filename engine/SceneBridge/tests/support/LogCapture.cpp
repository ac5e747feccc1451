/*
 * Collects log output so tests can inspect it. The constructor builds a logger whose only sink
 * appends each message's level and text to a mutex-guarded store, installs it in LoggerState, and
 * keeps the logger it replaced so the destructor can restore it. The sink and the capture share
 * the store through shared_ptr, so the store lives as long as either of them. The reading methods
 * copy the records under that mutex and then work on the copy.
 */
#include "support/LogCapture.h"

#include "LoggerState.h"

#include <spdlog/sinks/base_sink.h>

namespace mervik::SceneBridge::test {

namespace {

// Templated on the store type so the sink can use LogCapture's private Store without naming it.
template <class Store>
class CaptureSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex>
{
public:
    explicit CaptureSink(std::shared_ptr<Store> store) : m_store(std::move(store)) {}

protected:
    // base_sink's null_mutex does no locking, so the store's own mutex orders appends against
    // readers. The payload is a view into spdlog's buffer, so it is copied into an owned string.
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        m_store->records.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::shared_ptr<Store> m_store;
};

} // namespace

LogCapture::LogCapture() : m_store(std::make_shared<Store>())
{
    auto logger = std::make_shared<spdlog::logger>("scenebridge_test_capture",
                                                   std::make_shared<CaptureSink<Store>>(m_store));
    // Trace keeps every level, so no record is dropped before it reaches the sink.
    logger->set_level(spdlog::level::trace);
    // setLogger answers the logger it displaced, and the destructor puts that one back.
    m_previous = LoggerState::instance().setLogger(std::move(logger));
}

LogCapture::~LogCapture()
{
    LoggerState::instance().setLogger(m_previous);
}

std::vector<LogCapture::Record> LogCapture::records() const
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    return m_store->records;
}

std::vector<std::string> LogCapture::lines() const
{
    std::vector<std::string> out;
    // Makes one locked copy through records(), then takes only the texts.
    for (const Record& r : records())
        out.push_back(r.text);
    return out;
}

bool LogCapture::contains(const std::string& piece) const
{
    // An empty piece matches as soon as any line exists, because find("") answers 0.
    for (const std::string& line : lines())
        if (line.find(piece) != std::string::npos)
            return true;
    return false;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    m_store->records.clear();
}

} // namespace mervik::SceneBridge::test
