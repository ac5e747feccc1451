/*
 * Answers the test hooks from the Hexar call recorder: live references, call lines and counts,
 * reset and injected failures come straight from hexar::recorder, while release problems are
 * worked out from the recorded calls. Images are never decoded, so any bytes are accepted.
 */
#include "engine/EngineUnderTest.h"

#include <hexar/HexarRecorder.h>

#include <map>

namespace rec = hexar::recorder;

namespace mervik::SceneBridge::test {

std::int64_t liveEngineObjects()
{
    return rec::liveReferences();
}

bool engineDecodesImages()
{
    return false;
}

bool engineRecordsCalls()
{
    return true;
}

std::vector<std::string> engineCallLines()
{
    return rec::lines();
}

std::size_t engineCallCount(const std::string& function)
{
    return rec::count(function);
}

std::vector<std::string> engineReleaseProblems()
{
    static const std::string suffix = "HandleDestroy";
    std::map<std::string, int> balance; // references handed out minus destroy calls, by handle name
    std::vector<std::string> problems;
    // A call whose name ends in HandleDestroy and that takes one argument releases that handle;
    // any other call whose result contains '#' (such as XW#1) hands one out. Example: a creation
    // returning TS#2 and one destroy of TS#2 balance to 0, while two destroys leave -1, reported
    // as "released too often: 1".
    for (const rec::Call& c : rec::calls()) {
        const bool destroy = c.name.size() > suffix.size()
                             && c.name.compare(c.name.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (destroy && c.args.size() == 1) {
            if (c.args[0] == "null")
                problems.push_back(c.name + " called with a null handle");
            else
                --balance[c.args[0]];
        } else if (c.result.find('#') != std::string::npos) {
            ++balance[c.result];
        }
    }
    for (const auto& [handle, count] : balance)
        if (count != 0)
            problems.push_back(handle + (count > 0 ? " released too few times: " : " released too often: ")
                               + std::to_string(count < 0 ? -count : count));
    return problems;
}

bool failNextEngineCall(const std::string& function)
{
    rec::failNext(function);
    return true;
}

void resetEngine()
{
    rec::reset();
}

} // namespace mervik::SceneBridge::test
