// The render log on the real file system: which configurations write a file, what goes in, the private
// temporary fallback, links planted where the log probes, new files on change, and rotation within the cap.
#include "LoggerState.h"

#include <SceneBridge/LoggerConfig.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mervik::SceneBridge {
namespace {

namespace fs = std::filesystem;

// Lists the entries of dir whose names start with "scenebridge_", sorted for a stable order; the
// error code turns a missing folder into an empty list.
std::vector<fs::path> logFiles(const fs::path& dir)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().rfind("scenebridge_", 0) == 0)
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Reads the whole file as bytes and answers an empty string when it cannot be opened.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// True once the file ends with line followed by a newline; the tests poll it because writes arrive
// asynchronously.
bool endsWithLine(const fs::path& file, const std::string& line)
{
    const std::string text = contents(file);
    const std::string tail = line + "\n";
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Builds a logger config; by default it is enabled at Warn with no temporary fallback.
SceneBridgeLoggerConfig config(const fs::path& dir, LogLevel level = LogLevel::Warn, bool fallback = false,
                               bool enabled = true)
{
    SceneBridgeLoggerConfig c;
    c.enabled = enabled;
    c.directory = dir.string();
    c.level = level;
    c.fallbackToTempDirectory = fallback;
    return c;
}

class RenderLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The static counter gives each test a root folder of its own under HOME, so files from
        // earlier tests do not mix in.
        static int run = 0;
        root = fs::path(std::getenv("HOME")) / ("render-log-" + std::to_string(++run));
        fs::create_directories(root / "tmp");
        // An unset TMPDIR is saved as an empty string, and TearDown restores it as that.
        previousTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        // TMPDIR points into the root so that the fallback folder is made there.
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        // The expected fallback is the temporary folder plus "SceneBridge-" and the effective user
        // id.
        fallback = root / "tmp" / ("SceneBridge-" + std::to_string(::geteuid()));
        // A regular file in the path makes a folder that can never be created, also for root.
        std::ofstream(root / "blocker") << "x";
        unwritable = root / "blocker" / "log";
    }
    // Resetting the config to its defaults and clearing the clock override leaves the logger
    // unconfigured for the next test.
    void TearDown() override
    {
        LoggerConfig::configure(SceneBridgeLoggerConfig{});
        LoggerState::instance().setClock({});
        setenv("TMPDIR", previousTmp.c_str(), 1);
    }

    fs::path root, fallback, unwritable;
    std::string previousTmp;
};

TEST_F(RenderLog, NothingIsWrittenBeforeConfiguration)
{
    const SceneBridgeLoggerConfig initial = LoggerConfig::config();
    EXPECT_FALSE(initial.enabled);
    EXPECT_EQ(initial.directory, (fs::path(std::getenv("XDG_DATA_HOME")) / "SceneBridge" / "log").string());
    EXPECT_EQ(initial.level, LogLevel::Info);
    EXPECT_FALSE(initial.fallbackToTempDirectory);
    // An error logged while disabled must not create the default folder.
    SCENEBRIDGE_LOG_ERROR("not written");
    EXPECT_FALSE(fs::exists(initial.directory));
    EXPECT_EQ(LoggerState::instance().logger()->name(), "scenebridge_null_logger");
}

TEST_F(RenderLog, WarnWritesOnlyWarningsAndErrorsIntoOneFile)
{
    // The nested folder does not exist yet, so configure must create its missing parents.
    const fs::path dir = root / "logs" / "nested";
    LoggerConfig::configure(config(dir));
    const auto files = logFiles(dir);
    ASSERT_EQ(files.size(), 1u);
    // The name must be "scenebridge_", eight date digits starting with 20, an underscore and one
    // to six time digits.
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(scenebridge_20\d{6}_\d{1,6}\.log)")))
        << files[0];
    // The probe file used to test the folder must be gone once configuration ends.
    EXPECT_FALSE(fs::exists(dir / ".scenebridge_log_probe"));

    SCENEBRIDGE_LOG_DEBUG("debug {}", 1);
    SCENEBRIDGE_LOG_INFO("info {}", 2);
    SCENEBRIDGE_LOG_WARN("warn {}", 3);
    SCENEBRIDGE_LOG_ERROR("error {}", 4);
    // Debug and info are filtered at Warn; the test waits for the last line before comparing the
    // full contents.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return endsWithLine(files[0], "error 4"); }));
    EXPECT_EQ(contents(files[0]), "warn 3\nerror 4\n");
}

TEST_F(RenderLog, ConfigurationsThatCannotBeHonouredWriteNothing)
{
    struct Case
    {
        const char* label;
        SceneBridgeLoggerConfig config;
    };
    const fs::path dir = root / "quiet";
    // Each of these configurations must leave the null logger, with no file in the folder and no
    // fallback folder.
    const Case cases[] = {
        {"disabled", config(dir, LogLevel::Warn, true, false)},
        {"level Off", config(dir, LogLevel::Off, true)},
        {"empty folder, even with the fallback", config("", LogLevel::Warn, true)},
        {"unwritable folder without the fallback", config(unwritable, LogLevel::Warn, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggerConfig::configure(c.config);
        SCENEBRIDGE_LOG_ERROR("dropped");
        EXPECT_EQ(LoggerState::instance().logger()->name(), "scenebridge_null_logger");
        EXPECT_TRUE(logFiles(dir).empty());
        EXPECT_FALSE(fs::exists(fallback));
    }
    // A level above Off makes a file that stays empty.
    LoggerConfig::configure(config(dir, LogLevel(6)));
    SCENEBRIDGE_LOG_ERROR("dropped");
    ASSERT_EQ(logFiles(dir).size(), 1u);
    EXPECT_EQ(fs::file_size(logFiles(dir)[0]), 0u);
}

TEST_F(RenderLog, AnUnwritableFolderFallsBackToAPrivateTemporaryFolder)
{
    LoggerConfig::configure(config(unwritable, LogLevel::Warn, true));
    const auto files = logFiles(fallback);
    ASSERT_EQ(files.size(), 1u) << "directly in the fallback folder, no log folder below it";
    struct stat st{};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    // lstat reads the fallback folder itself rather than a link target, and the folder must be
    // owner-only rwx.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    SCENEBRIDGE_LOG_WARN("in the fallback");
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return endsWithLine(files[0], "in the fallback"); }));
    EXPECT_FALSE(fs::exists(fallback / ".scenebridge_log_probe"));
}

TEST_F(RenderLog, LinksPlantedWhereTheLogProbesAreRefused)
{
    // A link at the fallback folder's name, pointing at somebody's folder.
    const fs::path target = root / "target";
    fs::create_directories(target);
    // A link planted at the fallback name before configure must make the logger refuse the folder
    // and write nothing into the target.
    fs::create_directory_symlink(target, fallback);
    LoggerConfig::configure(config(unwritable, LogLevel::Warn, true));
    EXPECT_EQ(LoggerState::instance().logger()->name(), "scenebridge_null_logger");
    EXPECT_TRUE(fs::is_empty(target));

    // A link at the probe's name in the configured folder: never opened, its target untouched.
    const fs::path dir = root / "probed";
    fs::create_directories(dir);
    const fs::path victim = root / "victim";
    std::ofstream(victim) << "keep";
    // The probe name is taken by a link to a file outside, which the logger must neither open nor
    // remove.
    fs::create_symlink(victim, dir / ".scenebridge_log_probe");
    LoggerConfig::configure(config(dir));
    EXPECT_EQ(LoggerState::instance().logger()->name(), "scenebridge_null_logger");
    EXPECT_TRUE(logFiles(dir).empty());
    EXPECT_EQ(contents(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / ".scenebridge_log_probe"));
}

// The fallback's log file is opened, rotated and reopened through the folder checked when it was made: the
// folder moved away and a link planted at its name afterwards redirect nothing. The file is closed on exec, so
// programs started later never inherit it.
TEST_F(RenderLog, TheFallbackLogStaysInTheFolderThatWasChecked)
{
    // Trace lets every record through, so the loop below fills the file.
    LoggerConfig::configure(config(unwritable, LogLevel::Trace, true));
    ASSERT_EQ(logFiles(fallback).size(), 1u);
    const fs::path name = logFiles(fallback)[0].filename();
    int descriptors = 0;
    // Every descriptor of this process that resolves to the log file must carry FD_CLOEXEC.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) != fallback / name)
            continue;
        ++descriptors;
        const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) != 0) << entry.path();
    }
    EXPECT_GE(descriptors, 1);

    const fs::path moved = root / "moved";
    const fs::path target = root / "planted";
    // The checked folder moves away and a link at its old name points at a fresh folder; writes
    // must follow the moved folder.
    fs::rename(fallback, moved);
    fs::create_directories(target);
    fs::create_directory_symlink(target, fallback);
    // Past the size cap: one rotation.
    const std::string record(4096, 'r');
    const auto logger = LoggerState::instance().logger();
    // kMaxFileBytes / 4096 + 16 records of 4096 bytes overflow one file by at least sixteen
    // records, which forces one rotation.
    for (std::size_t i = 0; i < LoggerState::kMaxFileBytes / record.size() + 16; ++i)
        SCENEBRIDGE_LOG_TO(logger, spdlog::level::info, "{}", record);
    SCENEBRIDGE_LOG_TO(logger, spdlog::level::info, "last");
    // The second argument widens the wait, since the large write takes time; two files in the
    // moved folder are the current file and the rotated one.
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return endsWithLine(moved / name, "last"); }, 30000));
    EXPECT_EQ(logFiles(moved).size(), 2u);
    EXPECT_TRUE(fs::is_empty(target));
    // Reconfiguring closes the files in the moved folder before TearDown.
    LoggerConfig::configure(SceneBridgeLoggerConfig{});
}

TEST_F(RenderLog, SettersMakeANewFileOnlyOnChangeConfigureAlways)
{
    // TZ is saved and set to UTC so the local-time file name is fixed; it is restored at the end.
    const char* previousTz = std::getenv("TZ");
    const std::string savedTz = previousTz ? previousTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    std::time_t now = 1789463103; // 2026-09-15 09:05:03 UTC
    // The clock override makes the file name depend on now, and each step below moves now by one
    // second so that a new file gets a name of its own.
    LoggerState::instance().setClock([&] { return now; });
    const fs::path dir = root / "changes";
    LoggerConfig::configure(config(dir));
    EXPECT_EQ(logFiles(dir), std::vector<fs::path>{dir / "scenebridge_20260915_90503.log"});

    struct Step
    {
        const char* label;
        std::function<void()> apply;
        std::size_t files;
    };
    // A setter that passes the current value makes no file and a changed value opens a new one,
    // while configure always opens one, even with unchanged values.
    const Step steps[] = {
        {"same enabled", [] { LoggerConfig::setEnabled(true); }, 1},
        {"same folder", [&] { LoggerConfig::setDirectory(dir.string()); }, 1},
        {"same level", [] { LoggerConfig::setLevel(LogLevel::Warn); }, 1},
        {"same fallback", [] { LoggerConfig::setFallbackToTempDirectory(false); }, 1},
        {"new level", [] { LoggerConfig::setLevel(LogLevel::Error); }, 2},
        {"new fallback", [] { LoggerConfig::setFallbackToTempDirectory(true); }, 3},
        {"configure with the same values", [] { LoggerConfig::configure(LoggerConfig::config()); }, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        // Without this step the new file would carry the old name, and logFiles would count no
        // extra file.
        now += 1;
        step.apply();
        EXPECT_EQ(logFiles(dir).size(), step.files);
    }
    // The setters' last values remain in force.
    EXPECT_EQ(LoggerConfig::level(), LogLevel::Error);
    EXPECT_TRUE(LoggerConfig::fallbackToTempDirectory());
    EXPECT_TRUE(LoggerConfig::isEnabled());
    EXPECT_EQ(LoggerConfig::directory(), dir.string());

    // Times without leading zeros.
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2 January 2026 at 00:00:07.
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_sec = 7;
    // The time part is written without padding, so 00:00:07 becomes "7".
    EXPECT_EQ(LoggerState::fileName(t), "scenebridge_20260102_7.log");
    // TZ is restored, or unset if it was unset before.
    if (previousTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(RenderLog, RotationStaysWithinTheCap)
{
    const fs::path dir = root / "rotating";
    LoggerConfig::configure(config(dir, LogLevel::Trace));
    ASSERT_EQ(logFiles(dir).size(), 1u);
    const fs::path current = logFiles(dir).front();
    const std::string record(4096, 'r');
    // (kMaxFiles + 1) caps of 4096-byte records plus sixteen more is more data than kMaxFiles
    // files can hold, so the oldest file must be dropped.
    const std::size_t records = (LoggerState::kMaxFiles + 1) * LoggerState::kMaxFileBytes / record.size() + 16;
    const auto logger = LoggerState::instance().logger();
    for (std::size_t i = 0; i < records; ++i)
        SCENEBRIDGE_LOG_TO(logger, spdlog::level::info, "{}", record);
    SCENEBRIDGE_LOG_TO(logger, spdlog::level::info, "last");
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return endsWithLine(current, "last"); }, 30000));
    const auto files = logFiles(dir);
    // Exactly kMaxFiles files remain, and none of them is larger than the cap.
    EXPECT_EQ(files.size(), LoggerState::kMaxFiles);
    for (const auto& file : files)
        EXPECT_LE(fs::file_size(file), LoggerState::kMaxFileBytes) << file;
}

} // namespace
} // namespace mervik::SceneBridge
