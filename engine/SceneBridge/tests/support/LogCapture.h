// Captures what the scene bridge logs: installs a logger that keeps every record (all levels) for the
// life of the object, and puts the previous logger back afterwards.
#pragma once

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mervik::SceneBridge::test {

class LogCapture
{
public:
    struct Record
    {
        spdlog::level::level_enum level;
        std::string text; // the formatted message, without time or level
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Record> records() const;
    // The texts, in order.
    std::vector<std::string> lines() const;
    // Whether some captured text contains the piece.
    bool contains(const std::string& piece) const;
    void clear();

private:
    struct Store
    {
        mutable std::mutex mutex;
        std::vector<Record> records;
    };
    std::shared_ptr<Store> m_store;
    std::shared_ptr<spdlog::logger> m_previous;
};

} // namespace mervik::SceneBridge::test
