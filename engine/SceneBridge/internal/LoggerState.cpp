/*
 * Keeps the process-wide logger and its configuration, and rebuilds the logger when a
 * configuration change asks for it. LoggerConfig's static setters go through apply, which edits
 * m_config under m_mutex and calls rebuildLogger with the lock still held. rebuildLogger opens and
 * checks a folder (the configured one, else, when allowed, the private fallback under the temp
 * directory), names a file from the clock and installs an asynchronous spdlog logger writing
 * through FolderFileSink. Every failure path installs the silent null logger instead, so logger()
 * callers always get a logger.
 */
#include "LoggerState.h"

#include "FolderFileSink.h"

#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/null_sink.h>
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

// The name registered in spdlog's registry; it is dropped before each rebuild because spdlog
// refuses to register a second logger under the same name.
constexpr const char* kLoggerName = "scenebridge_logger";
constexpr const char* kProbeName = ".scenebridge_log_probe";

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// With XDG_DATA_HOME unset and HOME=/home/u this gives "/home/u/.local/share/SceneBridge/log";
// with neither set it is empty, which rebuildLogger treats as logging disabled.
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

int createProbe(int folder)
{
    // Exclusive and without following links: a planted file or link is never opened.
    return ::openat(folder, kProbeName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Proves that a file can be made in the open folder; the probe is removed.
bool isWritable(int folder)
{
    int fd = createProbe(folder);
    struct stat st{};
    // An existing probe is removed only when it is a regular file owned by the effective user; a
    // link or another user's file leaves fd negative and the folder counts as unwritable.
    if (fd < 0 && errno == EEXIST && ::fstatat(folder, kProbeName, &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        ::unlinkat(folder, kProbeName, 0); // our own probe, left by a process that died between open and unlink
        fd = createProbe(folder);
    }
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlinkat(folder, kProbeName, 0);
    return true;
}

// The configured folder, created with its parents and opened; invalid when no file can be made in it.
FolderDescriptor openConfiguredFolder(const std::string& folder)
{
    if (folder.empty())
        return FolderDescriptor();
    std::error_code ec;
    // Errors are ignored here; the open and the probe below decide whether the folder is usable.
    std::filesystem::create_directories(folder, ec);
    // Unlike the fallback, the configured path is opened without O_NOFOLLOW, so a link to a folder
    // is accepted.
    FolderDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened.valid() && isWritable(opened.get()) ? std::move(opened) : FolderDescriptor();
}

// The fallback folder, created 0700 and opened without following a link; invalid when it is a link, not a
// folder or not the user's, or no file can be made in it. The log is then opened through this descriptor only.
FolderDescriptor openPrivateFallback()
{
    const std::string folder = LoggerState::tempFallbackDirectory();
    if (folder.empty())
        return FolderDescriptor();
    // An existing path is accepted here and checked through the descriptor below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return FolderDescriptor();
    FolderDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!opened.valid() || ::fstat(opened.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return FolderDescriptor();
    // A folder that grants any group or other bits, e.g. mode 0755 (0755 & 077 = 055), is
    // tightened to 0700; if that fails the folder is refused.
    if ((st.st_mode & 077) != 0 && ::fchmod(opened.get(), 0700) != 0)
        return FolderDescriptor();
    return isWritable(opened.get()) ? std::move(opened) : FolderDescriptor();
}

} // namespace

LoggerState& LoggerState::instance()
{
    static LoggerState* state = new LoggerState;
    return *state;
}

// Only the defaults are set; no file is opened until a configuration change triggers
// rebuildLogger.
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
    // The null logger is made before the lock is taken, so the lock covers only the swap; the
    // replaced logger is released by the caller outside the lock.
    if (!logger)
        logger = createNullLogger();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::swap(m_logger, logger);
    return logger;
}

// change runs under m_mutex, which is not recursive, so it must not call back into LoggerState or
// it deadlocks.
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
    // With TMPDIR unset and effective uid 1000 this is "/tmp/SceneBridge-1000".
    return (std::filesystem::path(tmp) / ("SceneBridge-" + std::to_string(::geteuid()))).string();
}

std::string LoggerState::fileName(const std::tm& local)
{
    const long date = long(local.tm_year + 1900) * 10000 + long(local.tm_mon + 1) * 100 + local.tm_mday;
    // At 9:05:07 this gives 9*10000 + 5*100 + 7 = 90507, so the hour carries no leading zero.
    const long time = long(local.tm_hour) * 10000 + long(local.tm_min) * 100 + local.tm_sec;
    return "scenebridge_" + std::to_string(date) + "_" + std::to_string(time) + ".log";
}

void LoggerState::rebuildLogger()
{
    const SceneBridgeLoggerConfig& c = m_config;
    // A disabled configuration, an empty folder or level Off installs the null logger without
    // touching the disk.
    if (!c.enabled || c.directory.empty() || c.level == LogLevel::Off) {
        m_logger = createNullLogger();
        return;
    }
    try {
        FolderDescriptor folder = openConfiguredFolder(c.directory);
        // The fallback is tried only when the configured folder is unusable and the configuration
        // allows it.
        if (!folder.valid() && c.fallbackToTempDirectory)
            folder = openPrivateFallback();
        if (!folder.valid()) {
            m_logger = createNullLogger();
            return;
        }
        const std::time_t now = m_clock ? m_clock() : std::time(nullptr);
        std::tm local{};
        // localtime_r fills the caller's tm instead of a shared static one.
        localtime_r(&now, &local);

        // Callers that already copied the old logger keep using it; kMaxFiles - 1 rotated copies
        // plus the current file make kMaxFiles files, e.g. 4 + 1 = 5.
        spdlog::drop(kLoggerName);
        // The file is opened and rotated relative to the folder opened and checked above.
        auto logger = spdlog::async_factory::create<FolderFileSink>(kLoggerName, std::move(folder), fileName(local),
                                                                    kMaxFileBytes, kMaxFiles - 1);
        // Other threads calling logger() wait on m_mutex, so they see the new logger only after
        // its formatter and level are set.
        m_logger = logger;
        logger->set_formatter(
            std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\n"));
        const auto value = static_cast<std::int32_t>(c.level);
        // LogLevel values 0 to 4 become the spdlog level with the same number; any other value,
        // including 5 (spdlog's critical), turns the logger off.
        const auto level = value >= 0 && value < 5 ? static_cast<spdlog::level::level_enum>(value)
                                                   : spdlog::level::off;
        logger->set_level(level);
        // Flushing at the logger's own level means every message that passes the level is flushed.
        logger->flush_on(level);
    } catch (const spdlog::spdlog_ex& e) {
        m_logger = createNullLogger();
        std::cout << "Log initialization failed: " << e.what() << "\n";
    } catch (...) {
        // Failures other than spdlog_ex fall back to the null logger without any report.
        m_logger = createNullLogger();
    }
}

// ---- LoggerConfig -----------------------------------------------------------------------------------

namespace {

template <class T>
void setField(T SceneBridgeLoggerConfig::*field, const T& value)
{
    LoggerState::instance().apply([&](SceneBridgeLoggerConfig& c) {
        // Setting a field to the value it already has returns false, so no rebuild happens and no
        // new file is started.
        if (c.*field == value)
            return false;
        c.*field = value;
        return true;
    });
}

} // namespace

void LoggerConfig::configure(const SceneBridgeLoggerConfig& config)
{
    // configure always rebuilds, even with an identical configuration, which opens a new file
    // named after the current time.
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
    // Each getter copies the whole configuration under the lock and reads one field from the copy.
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
