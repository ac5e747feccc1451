/*
 * Turns entries of tarsilon::os::ProcessTable into ProcessInfo records and answers lookups by pid,
 * by exact executable path and by path prefix. The path lookups go through collectRunning, which
 * keeps only running entries with a known executable path and filters them with a predicate built
 * on normalizeProcessPath or isPathUnderPrefix. getAllProcessInfo and getProcessInfo return
 * entries as read, whether running or not.
 */
#include <PatchAgent/ProcessQuerier.h>

#include "os/ProcessTable.h"

#include <functional>

namespace mervik::updater {

using tarsilon::os::ProcessEntry;
using tarsilon::os::ProcessTable;

namespace {

ProcessInfo toInfo(const ProcessEntry& entry)
{
    ProcessInfo info;
    // The pid is narrowed to 32 bits, and the Qt strings become std::string.
    info.pid = uint32_t(entry.pid);
    info.name = entry.name.toStdString();
    info.path = entry.executablePath.toStdString();
    info.running = entry.running;
    return info;
}

std::vector<ProcessInfo> collectRunning(const std::function<bool(const std::string&)>& matches)
{
    std::vector<ProcessInfo> found;
    ProcessTable::forEach([&](const ProcessEntry& entry) {
        // Entries without an executable path could never match a path lookup, so they are dropped
        // before conversion.
        if (entry.running && !entry.executablePath.isEmpty()) {
            ProcessInfo info = toInfo(entry);
            if (matches(info.path))
                found.push_back(std::move(info));
        }
        return true;
    });
    return found;
}

} // namespace

std::string normalizeProcessPath(const std::string& path)
{
    std::string normalized = path;
    // Only trailing slashes are removed: "/opt/app//" becomes "/opt/app", and "/" becomes empty,
    // which callers treat as no path.
    while (!normalized.empty() && normalized.back() == '/')
        normalized.pop_back();
    return normalized;
}

bool isPathUnderPrefix(const std::string& path, const std::string& prefix)
{
    const std::string p = normalizeProcessPath(path);
    const std::string pre = normalizeProcessPath(prefix);
    if (p.empty() || pre.empty() || p.size() < pre.size() || p.compare(0, pre.size(), pre) != 0)
        return false;
    // Requires a whole path component: prefix "/opt/app" accepts "/opt/app" and "/opt/app/bin/x"
    // but not "/opt/application", whose character after the prefix is 'l'.
    return p.size() == pre.size() || p[pre.size()] == '/';
}

std::vector<ProcessInfo> LinuxProcessQuerier::getAllProcessInfo()
{
    std::vector<ProcessInfo> all;
    ProcessTable::forEach([&all](const ProcessEntry& entry) {
        all.push_back(toInfo(entry));
        return true;
    });
    return all;
}

bool LinuxProcessQuerier::getProcessInfo(uint32_t pid, ProcessInfo& info)
{
    ProcessEntry entry;
    if (!ProcessTable::read(qint64(pid), entry))
        return false;
    info = toInfo(entry);
    return true;
}

std::vector<ProcessInfo> LinuxProcessQuerier::findProcessInfoByPath(const std::string& path)
{
    const std::string wanted = normalizeProcessPath(path);
    // An empty or all-slash path matches nothing instead of every process.
    if (wanted.empty())
        return {};
    return collectRunning([&wanted](const std::string& p) { return normalizeProcessPath(p) == wanted; });
}

std::vector<ProcessInfo> LinuxProcessQuerier::findProcessInfoByPathPrefix(const std::string& pathPrefix)
{
    if (normalizeProcessPath(pathPrefix).empty())
        return {};
    // The prefix is captured as given; isPathUnderPrefix normalizes it again for each process.
    return collectRunning([&pathPrefix](const std::string& p) { return isPathUnderPrefix(p, pathPrefix); });
}

uint32_t LinuxProcessQuerier::getCurrentProcessId()
{
    // Narrowed to 32 bits, like the pids in toInfo.
    return uint32_t(ProcessTable::currentPid());
}

std::unique_ptr<IProcessQuerier> ProcessQuerierFactory::create()
{
    return std::make_unique<LinuxProcessQuerier>();
}

} // namespace mervik::updater
