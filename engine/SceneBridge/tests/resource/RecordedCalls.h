// Helpers of the resource tests: reading the recorder's log as "name(args)" with the writer and
// resource handles left out, so a table row names only what a setter sends; reaching setId.
#pragma once

#include <SceneBridge/Object.h>

#include <hexar/HexarRecorder.h>

#include <string>
#include <utility>
#include <vector>

namespace mervik::SceneBridge::test {

// The recorded calls since the last reset or clearCalls, without writer creation and destruction, each
// written "name(args)" with every argument whose handle name starts with one of the prefixes left out and
// every argument equal to a handle name of `labels` written as its label.
inline std::vector<std::string> sentCalls(const std::vector<std::string>& dropPrefixes = {"AW#", "MA#", "MW#", "ME#",
                                                                                          "W3#", "LI#"},
                                          const std::vector<std::pair<std::string, std::string>>& labels = {})
{
    std::vector<std::string> out;
    for (const hexar::recorder::Call& call : hexar::recorder::calls()) {
        if (call.name.find("Writer") != std::string::npos)
            continue;
        std::string line = call.name + "(";
        bool first = true;
        for (const std::string& arg : call.args) {
            bool drop = false;
            for (const std::string& prefix : dropPrefixes)
                drop = drop || arg.rfind(prefix, 0) == 0;
            if (drop)
                continue;
            std::string shown = arg;
            for (const auto& [handle, label] : labels)
                if (arg == handle)
                    shown = label;
            line += (first ? "" : ", ") + shown;
            first = false;
        }
        out.push_back(line + ")");
    }
    return out;
}

// The names of the recorded calls, writers included.
inline std::vector<std::string> callNames()
{
    std::vector<std::string> out;
    for (const hexar::recorder::Call& call : hexar::recorder::calls())
        out.push_back(call.name);
    return out;
}

// Reaches the protected setId of any resource.
struct ResourceAccess : SceneResource
{
    static bool retag(SceneResource& resource, std::uint64_t id)
    {
        bool (Object::*setter)(const std::uint64_t&) = &ResourceAccess::setId;
        return (resource.*setter)(id);
    }
};

// The arguments of each recorded call of function, joined "arg, arg, ...", in call order.
inline std::vector<std::string> argsOf(const std::string& function)
{
    std::vector<std::string> out;
    for (const hexar::recorder::Call& call : hexar::recorder::calls()) {
        if (call.name != function)
            continue;
        std::string joined;
        for (const std::string& a : call.args)
            joined += (joined.empty() ? "" : ", ") + a;
        out.push_back(joined);
    }
    return out;
}

// Reaches the protected setId of any scene data.
struct DataAccess : SceneData
{
    static bool retag(SceneData& data, std::uint64_t id)
    {
        bool (Object::*setter)(const std::uint64_t&) = &DataAccess::setId;
        return (data.*setter)(id);
    }
};

} // namespace mervik::SceneBridge::test
