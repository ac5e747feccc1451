// radiance-probe: opens a splat model through the real data plug-in and says what it found.
//
//   radiance-probe [--plugin PATH] [--drain] [--stats] [--json] MODEL
//
// The plug-in comes from the scene bridge's plug-in manager (libRadianceLoader.so beside this program)
// or, with --plugin, from the library at PATH. Prints the descriptor, the probe, the profile and the
// data-size paths; --drain streams the whole model through the plug-in's executor; --stats adds
// timings and memory (the documents are read ahead on a worker, as the viewer does, before the calls
// it makes on its GUI thread); --json prints one JSON object instead of text. Exit status: 0 loaded, 1 usage,
// 2 no plug-in, 3 the model does not load.
#include "ModelDrain.h"

#include <RadianceLoader/GaussianSplatPlugin.h>
#include <RadianceLoader/JsonReader.h>

#include <SceneBridge/PluginManager.h>

#include <TarsilonDataPlugin/ITarsilonDataPlugin.h>
#include <TarsilonDataPlugin/ITarsilonDataReadAhead.h>
#include <TarsilonDataPlugin/ITarsilonDataSizeFiles.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The parsed command line; an empty plugin path means the scene bridge's plug-in manager supplies
// the plug-in, and the three flags only add sections to the report.
struct Arguments
{
    std::string plugin;
    std::string model;
    bool drain = false;
    bool stats = false;
    bool json = false;
};

// Flags may come in any order, but only the first argument not starting with '-' becomes the
// model. A second bare argument, an unknown option, or --plugin given last without a path makes
// the whole parse fail; for example "--drain a b" fails at "b".
bool parseArguments(int argc, char** argv, Arguments& args)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--drain")
            args.drain = true;
        else if (a == "--stats")
            args.stats = true;
        else if (a == "--json")
            args.json = true;
        else if (a == "--plugin" && i + 1 < argc)
            args.plugin = argv[++i];
        else if (!a.empty() && a[0] != '-' && args.model.empty())
            args.model = a;
        else
            return false;
    }
    // Without a model there is nothing to probe, so main answers with the usage text and exit
    // status 1.
    return !args.model.empty();
}

// The plug-in from the manager, or from an explicitly named library file.
ITarsilonDataPlugin* openPlugin(const std::string& explicitPath, std::string& error)
{
    using mervik::SceneBridge::Plugin;
    // Stays null if no route yields a plug-in, which the cast below turns into a null data
    // plug-in.
    Plugin* plugin = nullptr;
    if (explicitPath.empty()) {
        // The manager resolves the name "RadianceLoader" itself; no path or error text comes back,
        // so a failure here gets the generic message below.
        plugin = mervik::SceneBridge::PluginManager::getInstance().loadPlugin("RadianceLoader");
    } else if (void* module = dlopen(explicitPath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        using Create = Plugin* (*)();
        // The named library must export a CreatePlugin factory returning a Plugin*; if the symbol
        // is absent, plugin stays null and the generic message is used.
        if (auto create = reinterpret_cast<Create>(dlsym(module, "CreatePlugin")))
            plugin = create();
    } else {
        // dlerror's text says why dlopen failed; setting it here keeps the check below from
        // replacing it with a vaguer message.
        error = dlerror();
    }
    // The host only drives plug-ins with the data face; a plug-in of another kind yields null
    // here, as a missing one does.
    auto* data = dynamic_cast<ITarsilonDataPlugin*>(plugin);
    // The two messages tell apart a library that gave no plug-in from one whose plug-in is of the
    // wrong kind.
    if (!data && error.empty())
        error = plugin ? "the library's plug-in is not a data plug-in" : "the plug-in library could not be loaded";
    return data;
}

// Elapsed milliseconds as a fraction, so sub-millisecond GUI-thread calls still show.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A small JSON writer: objects and arrays with comma handling, strings escaped.
class Json
{
public:
    std::string str() const { return m_out.str(); }
    // m_first marks that the next item is the first in its container, so value() writes no comma
    // before it. After a key it is set again, so the key's value follows the colon directly.
    void open(char bracket) { value(); m_out << bracket; m_first = true; }
    // After a close the container itself counts as an item of its parent, so the next sibling gets
    // its comma. No stack of levels is needed. For example, open('{'), key("a"), integer(1) and
    // key("b") give {"a":1,"b":.
    void close(char bracket) { m_out << bracket; m_first = false; }
    void key(const std::string& k) { value(); quote(k); m_out << ':'; m_first = true; }
    void string(const std::string& s) { value(); quote(s); }
    // Written with the stream's default precision of six significant digits, so 0.1234567 prints
    // as 0.123457.
    void number(double d) { value(); m_out << d; }
    void integer(long long i) { value(); m_out << i; }
    void boolean(bool b) { value(); m_out << (b ? "true" : "false"); }

private:
    void value()
    {
        if (!m_first)
            m_out << ',';
        m_first = false;
    }
    void quote(const std::string& text)
    {
        m_out << '"';
        // The text first passes through toValidUtf8, so a file name or diagnostic holding stray
        // bytes still yields valid UTF-8 output. Bytes from 0x80 up are copied unchanged.
        for (const unsigned char c : radiance::toValidUtf8(text)) {
            if (c == '"' || c == '\\')
                m_out << '\\' << c;
            else if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                m_out << buffer;
            } else
                m_out << c;
        }
        m_out << '"';
    }
    std::ostringstream m_out;
    bool m_first = true;
};

// Writes one JSON value whose type follows the setting's kind, for use after a key or inside an
// array.
void settingValue(Json& j, const TarsilonSettingValue& v)
{
    switch (v.kind) {
    case TarsilonSettingValueKind::Bool: j.boolean(v.boolValue); break;
    case TarsilonSettingValueKind::Int64: j.integer(v.intValue); break;
    case TarsilonSettingValueKind::UInt64: j.integer((long long)v.uintValue); break;
    case TarsilonSettingValueKind::Double: j.number(v.doubleValue); break;
    case TarsilonSettingValueKind::String: j.string(v.stringValue); break;
    }
}

// A separate writer whose first value needs no comma, so the text output shows each setting as
// JSON. A string comes out quoted, for example "abc" with its quotes, and a Bool as true or false.
std::string settingText(const TarsilonSettingValue& v)
{
    Json j;
    settingValue(j, v);
    return j.str();
}

// Adds three key/value pairs to whatever object the caller has open; it opens and closes none
// itself.
void feedback(Json& j, const TarsilonDataFeedback& f)
{
    j.key("code");
    j.string(f.code);
    j.key("diagnostic");
    j.string(f.diagnostic);
    j.key("message");
    j.string(f.message.text);
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    // Status 1 is kept for command-line mistakes.
    if (!parseArguments(argc, argv, args)) {
        std::fprintf(stderr, "usage: radiance-probe [--plugin PATH] [--drain] [--stats] [--json] MODEL\n");
        return 1;
    }
    std::string error;
    ITarsilonDataPlugin* plugin = openPlugin(args.plugin, error);
    // Status 2: no data plug-in, with dlerror's text or the generic message from openPlugin.
    if (!plugin) {
        std::fprintf(stderr, "radiance-probe: %s\n", error.c_str());
        return 2;
    }
    std::error_code ec;
    TarsilonDataSource source;
    // The error_code overloads keep filesystem failures from throwing. A path that does not exist
    // is then not a directory, and the probe is left to refuse it with its own diagnostic.
    source.path = std::filesystem::absolute(args.model, ec).generic_string();
    source.isDirectory = std::filesystem::is_directory(source.path, ec);

    // The slowest call the host would make on its GUI thread: probe, profile, and, after a drain,
    // its description and progress snapshots.
    double longestGuiMs = 0.0, probeMs = 0.0, profileMs = 0.0;
    // Runs the call, stores its duration in ms, raises the running maximum and hands back the
    // call's own result, so plug-in calls can be wrapped in place.
    const auto timed = [&longestGuiMs](double& ms, auto&& call) {
        const Clock::time_point t = Clock::now();
        auto answer = call();
        ms = msSince(t);
        longestGuiMs = std::max(longestGuiMs, ms);
        return answer;
    };
    // The origin for both readAheadMs and the total drain time, so both include the descriptor
    // call.
    const Clock::time_point firstCall = Clock::now();
    const TarsilonDataPluginDescriptor descriptor = plugin->descriptor();
    // As the host does: the documents are read on a worker first, then the probe and the profile run on
    // the GUI thread and find them worked out; the data-size paths are listed on a worker afterwards.
    std::thread([&] {
        // The thread is joined at once, so nothing overlaps. The work only runs off the main
        // thread, as the host's worker would. Without the read-ahead face, listing the data-size
        // paths stands in as the worker's first read.
        if (auto* ahead = dynamic_cast<ITarsilonDataReadAhead*>(plugin))
            ahead->readSourceAhead(source);
        else
            plugin->resolveDataSizePaths(source);
    }).join();
    const double readAheadMs = msSince(firstCall);
    // The probe runs on the main thread, standing for the GUI thread, after the documents have
    // been read ahead.
    const TarsilonDataProbeResult probe = timed(probeMs, [&] { return plugin->probe(source); });
    TarsilonDataProfile profile;
    // The data-size files as the host asks for them: a folder and names below it where the plug-in has
    // that face, else its full paths (under an empty folder).
    TarsilonDataSizeFilesResult sizes;
    double dataSizeMs = 0.0;
    // An unsupported source gets no profile and no size listing: profile keeps empty feedback and
    // sizes stays empty.
    if (probe.supported) {
        profile = timed(profileMs, [&] { return plugin->queryProfile(source); });
        const Clock::time_point listing = Clock::now();
        std::thread([&] {
            // The folder-and-names face is preferred. The fallback packs the full paths into
            // names, each ended by '\0', under an empty folder; for example, paths "a" and "b"
            // become "a\0b\0".
            if (auto* files = dynamic_cast<ITarsilonDataSizeFiles*>(plugin)) {
                sizes = files->resolveDataSizeFiles(source);
                return;
            }
            TarsilonDataSizePathsResult paths = plugin->resolveDataSizePaths(source);
            sizes.success = paths.success;
            for (const std::string& path : paths.paths)
                sizes.names.append(path).push_back('\0');
        }).join();
        dataSizeMs = msSince(listing);
    }
    const auto forEachSizePath = [&sizes](auto visit) {
        // Splits names at each '\0' and prefixes the folder; names "x\0y\0" under folder "/m/"
        // give "/m/x" and "/m/y". Both producers above end every name with '\0'.
        for (std::size_t start = 0; start < sizes.names.size();) {
            const std::size_t end = sizes.names.find('\0', start);
            visit(sizes.folder + sizes.names.substr(start, end - start));
            start = end + 1;
        }
    };

    // Stays default, with ok false and zero counts, whenever no drain runs, so the stats below
    // then show zeros.
    radianceprobe::DrainReport drain;
    bool drained = false;
    const Clock::time_point drainStart = Clock::now();
    if (args.drain && probe.supported) {
        // Only the Gaussian-splat plug-in exposes the LOD executor that drainModel drives.
        if (auto* splat = dynamic_cast<radiance::GaussianSplatPlugin*>(plugin)) {
            drain = radianceprobe::drainModel(splat->lodPlugin(), source.path);
            drained = true;
            // The drain's mesh description and progress snapshots are GUI-thread calls too, so
            // they compete for the longest one.
            longestGuiMs = std::max({longestGuiMs, drain.longestDescribeMs, drain.longestProgressMs});
        } else {
            drain.error = "--drain needs the Gaussian-splat plug-in";
        }
    } else if (args.drain) {
        // A drain asked for on a refused model carries the probe's diagnostic as its error, so the
        // JSON drain block explains why it did not run.
        drain.error = probe.feedback.diagnostic;
    }
    // This alone decides exit status 0 or 3. Profile feedback of any kind counts as failure, and a
    // drain only matters when one was asked for.
    const bool loaded = probe.supported && profile.feedback.isEmpty() && (!args.drain || drain.ok);
    // From the first call (the probe) to the last payload delivered.
    const double totalSeconds =
        drained ? drain.seconds + std::chrono::duration<double>(drainStart - firstCall).count() : 0.0;

    // The object is built in every mode but printed only with --json; the text branch below reads
    // the same values directly.
    Json j;
    j.open('{');
    j.key("descriptor");
    j.open('{');
    j.key("displayName"); j.string(descriptor.displayName);
    j.key("version"); j.string(descriptor.version);
    j.key("resultTypeId"); j.string(descriptor.resultTypeId);
    j.key("abi"); j.string(std::to_string(descriptor.abiMajor) + "." + std::to_string(descriptor.abiMinor));
    j.close('}');
    j.key("probe");
    j.open('{');
    j.key("supported"); j.boolean(probe.supported);
    j.key("confidence"); j.integer(probe.confidence);
    feedback(j, probe.feedback);
    j.close('}');
    if (probe.supported) {
        j.key("profile");
        j.open('{');
        // 0 stands for a profile that states no preferred driver mode.
        j.key("driverMode"); j.integer(profile.hasPreferredDriverMode ? profile.preferredDriverMode : 0);
        feedback(j, profile.feedback);
        j.key("settings");
        j.open('[');
        for (const auto& d : profile.settingDescriptors) {
            j.open('{');
            j.key("key"); j.string(d.key);
            j.key("default"); settingValue(j, d.defaultValue);
            j.key("minimum"); settingValue(j, d.minimum);
            j.key("maximum"); settingValue(j, d.maximum);
            j.close('}');
        }
        j.close(']');
        j.key("info");
        j.open('{');
        // Keys are written as the profile gives them, so a repeated key appears twice in the
        // object.
        for (const auto& e : profile.infoEntries) {
            j.key(e.key);
            j.string(e.value.text);
        }
        j.close('}');
        j.key("notices");
        j.open('[');
        // JSON lists each notice by its key, while the text output shows its title.
        for (const auto& n : profile.notices)
            j.string(n.key);
        j.close(']');
        j.close('}');
        // A model of many files in a deep folder lists hundreds of megabytes: only the JSON output has them.
        j.key("sizePaths");
        j.open('[');
        if (args.json)
            forEachSizePath([&j](const std::string& path) { j.string(path); });
        j.close(']');
    }
    // Present whenever --drain was given, even if no drain ran, so the error reaches the JSON.
    if (args.drain) {
        j.key("drain");
        j.open('{');
        j.key("ok"); j.boolean(drain.ok);
        j.key("error"); j.string(drain.error);
        j.key("nodes"); j.integer((long long)drain.nodes);
        j.key("leaves"); j.integer((long long)drain.leaves);
        j.key("splats"); j.integer((long long)drain.splats);
        j.key("failedResults"); j.integer((long long)drain.failedResults);
        j.key("firstFailure"); j.string(drain.firstFailure);
        j.key("shDegree"); j.integer(drain.shDegree);
        j.key("bounds");
        j.open('[');
        // Six numbers, read by the text output as two corners: the first three, then the last
        // three.
        for (double b : drain.bounds)
            j.number(b);
        j.close(']');
        j.close('}');
    }
    if (args.stats) {
        j.key("stats");
        j.open('{');
        j.key("seconds"); j.number(totalSeconds);
        j.key("cpuSeconds"); j.number(drain.cpuSeconds);
        // For example, 1000 splats in 0.5 s give 2000. Without a drain totalSeconds is 0 and the
        // rate is reported as 0 rather than divided.
        j.key("splatsPerSecond"); j.number(totalSeconds > 0 ? double(drain.splats) / totalSeconds : 0.0);
        // VmHWM is the process's peak resident size, read now, at report time; -1 if the field
        // cannot be read.
        j.key("peakRssBytes"); j.integer((long long)radianceprobe::processStatusBytes("VmHWM"));
        j.key("residentBytesPerSplat");
        // Growth of anonymous resident memory during the drain per delivered splat; 248000 bytes
        // over 1000 splats give 248.
        j.number(drain.splats ? double(drain.rssAnonGrowthBytes) / double(drain.splats) : 0.0);
        j.key("longestGuiCallMs"); j.number(longestGuiMs);
        j.key("probeMs"); j.number(probeMs);
        j.key("profileMs"); j.number(profileMs);
        j.key("readAheadMs"); j.number(readAheadMs);
        j.key("dataSizeMs"); j.number(dataSizeMs);
        j.key("describeMs"); j.number(drain.longestDescribeMs);
        j.key("progressMs"); j.number(drain.longestProgressMs);
        j.close('}');
    }
    // Written last, so it closes the object as its final key.
    j.key("loaded"); j.boolean(loaded);
    j.close('}');

    if (args.json) {
        std::printf("%s\n", j.str().c_str());
    } else {
        // Text output: one labelled line per item, with the label padded to a fixed width.
        std::printf("plug-in     %s %s (%s, ABI %u.%u)\n", descriptor.displayName.c_str(), descriptor.version.c_str(),
                    descriptor.resultTypeId.c_str(), descriptor.abiMajor, descriptor.abiMinor);
        // The code, and the diagnostic in brackets, are appended only when present; code "c" with
        // diagnostic "d" gives ", code c (d)".
        std::printf("probe       %s, confidence %u%s%s\n", probe.supported ? "supported" : "unsupported",
                    probe.confidence, probe.feedback.code.empty() ? "" : ", code ",
                    (probe.feedback.code + (probe.feedback.diagnostic.empty() ? "" : " (" + probe.feedback.diagnostic + ")")).c_str());
        if (!probe.feedback.message.text.empty())
            std::printf("reason      %s\n", probe.feedback.message.text.c_str());
        if (probe.supported) {
            if (!profile.feedback.isEmpty())
                std::printf("profile     %s (%s)\n", profile.feedback.code.c_str(), profile.feedback.diagnostic.c_str());
            std::printf("driver mode %d\n", profile.hasPreferredDriverMode ? profile.preferredDriverMode : 0);
            for (const auto& d : profile.settingDescriptors)
                std::printf("setting     %s = %s [%s .. %s]\n", d.key.c_str(), settingText(d.defaultValue).c_str(),
                            settingText(d.minimum).c_str(), settingText(d.maximum).c_str());
            for (const auto& e : profile.infoEntries)
                std::printf("info        %s: %s\n", e.label.text.c_str(), e.value.text.c_str());
            for (const auto& n : profile.notices)
                std::printf("notice      %s\n", n.title.text.c_str());
            // Unlike the JSON, which holds the paths only with --json, text output always lists
            // every size path.
            forEachSizePath([](const std::string& path) { std::printf("size path   %s\n", path.c_str()); });
        }
        if (args.drain) {
            if (drain.ok)
                std::printf("drained     %llu nodes, %llu leaves, %llu splats, SH degree %d, bounds "
                            "(%g %g %g) .. (%g %g %g)\n",
                            (unsigned long long)drain.nodes, (unsigned long long)drain.leaves,
                            (unsigned long long)drain.splats, drain.shDegree, drain.bounds[0], drain.bounds[1],
                            drain.bounds[2], drain.bounds[3], drain.bounds[4], drain.bounds[5]);
            else
                std::printf("drain       failed: %s\n", drain.error.c_str());
        }
        // The same figures as the JSON stats, worked out again; VmHWM is read a second time here.
        if (args.stats)
            std::printf("stats       %.3f s, %.0f splats/s, peak RSS %lld bytes, %.1f resident bytes/splat, "
                        "longest GUI-thread call %.2f ms (probe %.2f, profile %.2f, description %.2f, progress %.3f), "
                        "documents read ahead on a worker in %.2f ms, data-size paths listed in %.2f ms\n",
                        totalSeconds, totalSeconds > 0 ? double(drain.splats) / totalSeconds : 0.0,
                        (long long)radianceprobe::processStatusBytes("VmHWM"),
                        drain.splats ? double(drain.rssAnonGrowthBytes) / double(drain.splats) : 0.0, longestGuiMs,
                        probeMs, profileMs, drain.longestDescribeMs, drain.longestProgressMs, readAheadMs, dataSizeMs);
    }
    // Status 3 covers a refused probe, profile feedback, and a failed drain alike.
    return loaded ? 0 : 3;
}
