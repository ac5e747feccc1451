// The scene bridge's render log: one text file per configuration ("scenebridge_<date>_<time>.log"),
// written asynchronously. Until configured, and whenever the configuration cannot be honoured, nothing
// is written and logging never fails. All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace mervik::SceneBridge {

// Values 0 to 4 are spdlog's trace to error; 5 and above write nothing.
enum class LogLevel : std::int32_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

struct SceneBridgeLoggerConfig
{
    bool enabled = false;
    std::string directory;          // folder of the log files (UTF-8)
    LogLevel level = LogLevel::Info; // lowest level written; every written record is flushed
    bool fallbackToTempDirectory = false; // use a private per-user temporary folder when directory is unwritable

    bool operator==(const SceneBridgeLoggerConfig& o) const
    {
        return enabled == o.enabled && directory == o.directory && level == o.level
               && fallbackToTempDirectory == o.fallbackToTempDirectory;
    }
    bool operator!=(const SceneBridgeLoggerConfig& o) const { return !(*this == o); }
};

// The process-wide configuration. configure always starts a new file (or the silent logger); a setter
// starts one only when its value changed. The default folder is $XDG_DATA_HOME/SceneBridge/log.
class LoggerConfig
{
public:
    static void configure(const SceneBridgeLoggerConfig& config);
    static SceneBridgeLoggerConfig config();
    static void setEnabled(bool enabled);
    static bool isEnabled();
    static void setDirectory(const std::string& directory);
    static std::string directory();
    static void setLevel(LogLevel level);
    static LogLevel level();
    static void setFallbackToTempDirectory(bool fallback);
    static bool fallbackToTempDirectory();
};

} // namespace mervik::SceneBridge
