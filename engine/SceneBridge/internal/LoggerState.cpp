#include "LoggerState.h"

#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mervik::SceneBridge {

namespace {

constexpr const char* kLoggerName = "scenebridge_logger";
constexpr const char* kProbeName = ".scenebridge_log_probe";

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string defaultDirectory()
{
    std::string data = environment("XDG_DATA_HOME");
    if (data.empty()) {
        const std::string home = environment("HOME");
        if (home.empty())
            return {};
        data = home + "/.local/share";
    }
    return (std::filesystem::path(data) / "SceneBridge" / "log").string();
}

int createProbe(const std::string& probe)
{
    // Exclusive and without following links: a planted file or link is never opened.
    return ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Creates the folder with its parents and proves that a file can be made in it; the probe is removed.
bool isDirectoryWritable(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec))
        return false;
    const std::string probe = (std::filesystem::path(folder) / kProbeName).string();
    int fd = createProbe(probe);
    struct stat st{};
    if (fd < 0 && errno == EEXIST && ::lstat(probe.c_str(), &st) == 0 && S_ISREG(st.st_mode)
        && st.st_uid == ::geteuid()) {
        ::unlink(probe.c_str()); // our own probe, left by a process that died between open and unlink
        fd = createProbe(probe);
    }
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// The fallback folder, created 0700; empty when it is a link, not a folder or not the user's.
std::string privateFallbackDirectory()
{
    const std::string folder = LoggerState::tempFallbackDirectory();
    if (folder.empty())
        return {};
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return {};
    return folder;
}

} // namespace

LoggerState& LoggerState::instance()
{
    static LoggerState* state = new LoggerState;
    return *state;
}

LoggerState::LoggerState() : m_logger(createNullLogger())
{
    m_config.enabled = false;
    m_config.directory = defaultDirectory();
    m_config.level = LogLevel::Info;
    m_config.fallbackToTempDirectory = false;
}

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

void LoggerState::apply(const std::function<bool(SceneBridgeLoggerConfig&)>& change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (change(m_config))
        rebuildLogger();
}

SceneBridgeLoggerConfig LoggerState::config()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config;
}

void LoggerState::setClock(std::function<std::time_t()> clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

std::shared_ptr<spdlog::logger> LoggerState::createNullLogger()
{
    auto logger = std::make_shared<spdlog::logger>("scenebridge_null_logger",
                                                   std::make_shared<spdlog::sinks::null_sink_st>());
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n"));
    logger->set_level(spdlog::level::off);
    return logger;
}

std::string LoggerState::tempFallbackDirectory()
{
    std::string tmp = environment("TMPDIR");
    if (tmp.empty())
        tmp = "/tmp";
    return (std::filesystem::path(tmp) / ("SceneBridge-" + std::to_string(::geteuid()))).string();
}

std::string LoggerState::fileName(const std::tm& local)
{
    const long date = long(local.tm_year + 1900) * 10000 + long(local.tm_mon + 1) * 100 + local.tm_mday;
    const long time = long(local.tm_hour) * 10000 + long(local.tm_min) * 100 + local.tm_sec;
    return "scenebridge_" + std::to_string(date) + "_" + std::to_string(time) + ".log";
}

void LoggerState::rebuildLogger()
{
    const SceneBridgeLoggerConfig& c = m_config;
    if (!c.enabled || c.directory.empty() || c.level == LogLevel::Off) {
        m_logger = createNullLogger();
        return;
    }
    try {
        std::string folder = c.directory;
        if (!isDirectoryWritable(folder)) {
            folder = c.fallbackToTempDirectory ? privateFallbackDirectory() : std::string();
            if (!isDirectoryWritable(folder)) {
                m_logger = createNullLogger();
                return;
            }
        }
        const std::time_t now = m_clock ? m_clock() : std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const std::string path = (std::filesystem::path(folder) / fileName(local)).string();

        spdlog::drop(kLoggerName);
        auto logger = spdlog::rotating_logger_mt<spdlog::async_factory>(kLoggerName, path, kMaxFileBytes,
                                                                        kMaxFiles - 1);
        m_logger = logger;
        logger->set_formatter(
            std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\n"));
        const auto value = static_cast<std::int32_t>(c.level);
        const auto level = value >= 0 && value < 5 ? static_cast<spdlog::level::level_enum>(value)
                                                   : spdlog::level::off;
        logger->set_level(level);
        logger->flush_on(level);
    } catch (const spdlog::spdlog_ex& e) {
        m_logger = createNullLogger();
        std::cout << "Log initialization failed: " << e.what() << "\n";
    } catch (...) {
        m_logger = createNullLogger();
    }
}

// ---- LoggerConfig -----------------------------------------------------------------------------------

namespace {

template <class T>
void setField(T SceneBridgeLoggerConfig::*field, const T& value)
{
    LoggerState::instance().apply([&](SceneBridgeLoggerConfig& c) {
        if (c.*field == value)
            return false;
        c.*field = value;
        return true;
    });
}

} // namespace

void LoggerConfig::configure(const SceneBridgeLoggerConfig& config)
{
    LoggerState::instance().apply([&](SceneBridgeLoggerConfig& c) {
        c = config;
        return true;
    });
}

SceneBridgeLoggerConfig LoggerConfig::config()
{
    return LoggerState::instance().config();
}

void LoggerConfig::setEnabled(bool enabled)
{
    setField(&SceneBridgeLoggerConfig::enabled, enabled);
}

bool LoggerConfig::isEnabled()
{
    return config().enabled;
}

void LoggerConfig::setDirectory(const std::string& directory)
{
    setField(&SceneBridgeLoggerConfig::directory, directory);
}

std::string LoggerConfig::directory()
{
    return config().directory;
}

void LoggerConfig::setLevel(LogLevel level)
{
    setField(&SceneBridgeLoggerConfig::level, level);
}

LogLevel LoggerConfig::level()
{
    return config().level;
}

void LoggerConfig::setFallbackToTempDirectory(bool fallback)
{
    setField(&SceneBridgeLoggerConfig::fallbackToTempDirectory, fallback);
}

bool LoggerConfig::fallbackToTempDirectory()
{
    return config().fallbackToTempDirectory;
}

} // namespace mervik::SceneBridge
