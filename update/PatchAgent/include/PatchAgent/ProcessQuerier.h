#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mervik::updater {

// One running process as the update library sees it. Strings are UTF-8.
struct ProcessInfo
{
    uint32_t pid = 0;
    std::string name;  // the executable's file name
    std::string path;  // full path of the executable; empty when it cannot be read
    bool running = true; // false for a process that has ended but was not collected yet
};

// The running processes of the machine. Every call reads the process table afresh, so calls from
// several threads need no locking. Paths are compared as given (case kept, '/' separators) after the
// trailing '/' are removed; a path lies under a prefix when it equals it or continues with '/'.
class IProcessQuerier
{
public:
    virtual ~IProcessQuerier() {}
    // Every process, running or not, in ascending pid order.
    virtual std::vector<ProcessInfo> getAllProcessInfo() = 0;
    // False (and `info` unchanged) when there is no such process.
    virtual bool getProcessInfo(uint32_t pid, ProcessInfo& info) = 0;
    // The running processes whose executable is `path`; none for an empty path or one of only '/'.
    virtual std::vector<ProcessInfo> findProcessInfoByPath(const std::string& path) = 0;
    // The running processes whose executable lies in the folder `pathPrefix` or below it; none for an
    // empty prefix or one of only '/'.
    virtual std::vector<ProcessInfo> findProcessInfoByPathPrefix(const std::string& pathPrefix) = 0;
    virtual uint32_t getCurrentProcessId() = 0;
};

// The querier over /proc.
class LinuxProcessQuerier : public IProcessQuerier
{
public:
    std::vector<ProcessInfo> getAllProcessInfo() override;
    bool getProcessInfo(uint32_t pid, ProcessInfo& info) override;
    std::vector<ProcessInfo> findProcessInfoByPath(const std::string& path) override;
    std::vector<ProcessInfo> findProcessInfoByPathPrefix(const std::string& pathPrefix) override;
    uint32_t getCurrentProcessId() override;
};

class ProcessQuerierFactory
{
public:
    // A new querier for this system; the caller owns it.
    static std::unique_ptr<IProcessQuerier> create();
};

// Path rules of the queries: trailing '/' removed (nothing else changes); `isPathUnderPrefix` is true
// when both are non-empty after that and `path` equals `prefix` or continues it with '/'.
std::string normalizeProcessPath(const std::string& path);
bool isPathUnderPrefix(const std::string& path, const std::string& prefix);

} // namespace mervik::updater
