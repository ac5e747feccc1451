#include "LoggerState.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/null_sink.h>

namespace mervik::SceneBridge {

LoggerState& LoggerState::instance()
{
    static LoggerState* state = new LoggerState;
    return *state;
}

LoggerState::LoggerState() : m_logger(createNullLogger()) {}

std::shared_ptr<spdlog::logger> LoggerState::logger()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_logger)
        m_logger = createNullLogger();
    return m_logger;
}

std::shared_ptr<spdlog::logger> LoggerState::setLogger(std::shared_ptr<spdlog::logger> logger)
{
    if (!logger)
        logger = createNullLogger();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::swap(m_logger, logger);
    return logger;
}

std::shared_ptr<spdlog::logger> LoggerState::createNullLogger()
{
    auto logger = std::make_shared<spdlog::logger>("scenebridge_null_logger",
                                                   std::make_shared<spdlog::sinks::null_sink_st>());
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n"));
    logger->set_level(spdlog::level::off);
    return logger;
}

} // namespace mervik::SceneBridge
