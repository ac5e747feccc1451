// The scene bridge's logger: one process-wide state holding the current spdlog logger (a silent null
// logger until logging is configured) and the render-log configuration. Call sites take a copy of the
// logger and log through the SCENEBRIDGE_LOG_* macros, which pass the source location; a copy stays
// usable after a replacement.
#pragma once

#include <SceneBridge/LoggerConfig.h>

#include <spdlog/logger.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace mervik::SceneBridge {

class LoggerState
{
public:
    // Within one run a log file rotates at this size, keeping at most this many files (the current one
    // included): what the canvas's start-up retention keeps.
    static constexpr std::size_t kMaxFileBytes = 10u * 1024 * 1024;
    static constexpr std::size_t kMaxFiles = 5;

    // Created on first use (thread-safe) and never destroyed, so logging works during static teardown.
    static LoggerState& instance();

    // The current logger; never empty. Any thread.
    std::shared_ptr<spdlog::logger> logger();

    // Installs a logger (tests install a capturing one); empty installs a new null logger. Answers the
    // logger it replaced. Any thread.
    std::shared_ptr<spdlog::logger> setLogger(std::shared_ptr<spdlog::logger> logger);

    // Lets change edit the configuration under the state's mutex and rebuilds the logger when it
    // answers true (a new file, or the null logger when the configuration cannot be honoured). Any thread.
    void apply(const std::function<bool(SceneBridgeLoggerConfig&)>& change);
    SceneBridgeLoggerConfig config();

    // Seconds since the epoch used for the file name (tests pin it); empty restores the real clock.
    void setClock(std::function<std::time_t()> clock);

    // An spdlog logger named "scenebridge_null_logger" with one null sink and level off; not registered
    // with spdlog's registry.
    static std::shared_ptr<spdlog::logger> createNullLogger();
    // The private per-user fallback folder "<tmp>/SceneBridge-<uid>" (tmp: $TMPDIR, else /tmp).
    static std::string tempFallbackDirectory();
    // "scenebridge_<yyyymmdd>_<hmmss without leading zeros>.log" for a local time.
    static std::string fileName(const std::tm& local);

    LoggerState(const LoggerState&) = delete;
    LoggerState& operator=(const LoggerState&) = delete;

private:
    LoggerState();
    void rebuildLogger(); // m_mutex held

    std::mutex m_mutex;
    std::shared_ptr<spdlog::logger> m_logger; // guarded by m_mutex
    SceneBridgeLoggerConfig m_config;         // guarded by m_mutex
    std::function<std::time_t()> m_clock;     // guarded by m_mutex
};

} // namespace mervik::SceneBridge

// Logs through a logger the caller holds (one lookup for several lines).
#define SCENEBRIDGE_LOG_TO(logger, level, ...)                                                                  \
    (logger)->log(::spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, level, __VA_ARGS__)
#define SCENEBRIDGE_LOG(level, ...)                                                                             \
    SCENEBRIDGE_LOG_TO(::mervik::SceneBridge::LoggerState::instance().logger(), level, __VA_ARGS__)
#define SCENEBRIDGE_LOG_TRACE(...) SCENEBRIDGE_LOG(::spdlog::level::trace, __VA_ARGS__)
#define SCENEBRIDGE_LOG_DEBUG(...) SCENEBRIDGE_LOG(::spdlog::level::debug, __VA_ARGS__)
#define SCENEBRIDGE_LOG_INFO(...) SCENEBRIDGE_LOG(::spdlog::level::info, __VA_ARGS__)
#define SCENEBRIDGE_LOG_WARN(...) SCENEBRIDGE_LOG(::spdlog::level::warn, __VA_ARGS__)
#define SCENEBRIDGE_LOG_ERROR(...) SCENEBRIDGE_LOG(::spdlog::level::err, __VA_ARGS__)
