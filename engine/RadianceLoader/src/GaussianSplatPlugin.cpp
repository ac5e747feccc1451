/*
 * Connects a Gaussian-splat LOD loader to the Tarsilon data-plugin interface: it probes and
 * profiles sources, loads a model into a scene, reports its progress, applies runtime settings and
 * unloads it. Each load builds a LOD mesh, a Gaussian material and a scene node, then records them
 * in m_sessions under a nonzero session id. queryProgress, applyRuntimeSettings, unload and the
 * session accessors look sessions up by that id. Progress is polled: mapLoadProgress turns the LOD
 * plugin's node progress into host states and keeps per-session GaussianLoadWatch state, so a
 * finished or refused load reports the same end on later polls.
 */
#include <RadianceLoader/GaussianSplatPlugin.h>

#include "GaussianSplatSettingKeys.h"
#include "HugePages.h"
#include "ModelAnswers.h"
#include "UserReasonText.h"

#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/KsxDocument.h>
#include <RadianceLoader/PlyReader.h>
#include <RadianceLoader/RuntimeValues.h>
#include <RadianceLoader/TreeMemoryBudget.h>

#include <SceneBridge/IdManager.h>
#include <SceneBridge/LodMaterial.h>
#include <SceneBridge/LodMesh.h>
#include <SceneBridge/LodStreaming.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneModelData.h>
#include <SceneBridge/SceneNode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace radiance {

namespace sb = mervik::SceneBridge;

namespace {

using detail::kMaxDrawingKey;
using detail::kShDegreeKey;
using detail::kThresholdKey;

// Builds the feedback that every refusal here carries; the severity is always Warning, and the
// caller supplies the code and the diagnostic.
TarsilonDataFeedback feedback(std::string code, std::string diagnostic)
{
    TarsilonDataFeedback f;
    f.code = std::move(code);
    f.severity = TarsilonFeedbackSeverity::Warning;
    // Diagnostics quote paths and file content: the host gets valid UTF-8 whatever the bytes were.
    f.diagnostic = toValidUtf8(diagnostic);
    return f;
}

// The LOD settings of a request. Absent keys take the defaults unless both are required.
bool readLodSettings(const TarsilonSettingValueMap& settings, bool required, std::uint32_t& vertexCount,
                     double& threshold)
{
    // The outputs hold the defaults before any check runs, so they are defined even when false is
    // returned.
    vertexCount = std::uint32_t(kDefaultSplatBudget);
    threshold = 100.0;
    const auto count = settings.find(kMaxDrawingKey);
    const auto visible = settings.find(kThresholdKey);
    // With required set, one missing key refuses the whole map; load passes false and
    // applyRuntimeSettings passes true.
    if (required && (count == settings.end() || visible == settings.end()))
        return false;
    if (count != settings.end()) {
        const TarsilonSettingValue& v = count->second;
        // Only a UInt64 from 1 to 100000000 is accepted, the range the max-drawing-points
        // descriptor advertises; a value of another kind is refused, not converted.
        if (v.kind != TarsilonSettingValueKind::UInt64 || v.uintValue < 1 || v.uintValue > 100000000)
            return false;
        vertexCount = std::uint32_t(v.uintValue);
    }
    if (visible != settings.end()) {
        const TarsilonSettingValue& v = visible->second;
        // The threshold must be a finite Double in [0, 5000], matching its descriptor; NaN and
        // infinities fail the isfinite test before the range is compared.
        if (v.kind != TarsilonSettingValueKind::Double || !std::isfinite(v.doubleValue) || v.doubleValue < 0.0
            || v.doubleValue > 5000.0)
            return false;
        threshold = v.doubleValue;
    }
    return true;
}

// From the last dot of the last path element (a leading dot does not count), lower-cased.
std::string lowerExtension(const std::string& path)
{
    // For "dir/Model.PLY" the name is "Model.PLY" and the result is ".ply"; ".hidden" and
    // "dir.v2/readme" both give an empty string, and either slash separates path elements.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot);
    // Only ASCII A-Z are folded, byte by byte, so the result does not depend on the locale.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return ext;
}

TarsilonDataBounds toBounds(const double min[3], const double max[3])
{
    TarsilonDataBounds b;
    b.minX = min[0];
    b.minY = min[1];
    b.minZ = min[2];
    b.maxX = max[0];
    b.maxY = max[1];
    b.maxZ = max[2];
    return b;
}

// Maps the LOD plugin's refusal reason to a stable feedback code; any reason not listed here gets
// "gaussian-source-invalid".
std::string probeCode(const std::string& reason)
{
    if (reason == "unsupported non-gaussian ply")
        return "unsupported-non-gaussian-ply";
    // The reason may go on to say where the document failed.
    if (reason.rfind("failed to parse gaussian tileset json", 0) == 0)
        return "failed-to-parse-gaussian-tileset-json";
    if (reason == "unsupported b3dm payload in gaussian tileset")
        return "unsupported-b3dm-payload-in-gaussian-tileset";
    if (reason == "tileset does not contain a supported gaussian payload")
        return "tileset-no-supported-gaussian-payload";
    return "gaussian-source-invalid";
}

// "<what> failed: <file> <problem>" reads as "<file> <problem>" for the user; other texts stay whole.
std::string userPartText(const std::string& failure)
{
    // Example: "read failed: a.ply truncated" has " failed" at 4, before the colon at 11, so the
    // user sees "a.ply truncated"; "a.ply: read failed" stays whole because " failed" comes after
    // the colon, and a text without " failed" finds npos and also stays whole.
    const std::size_t colon = failure.find(": ");
    return colon == std::string::npos || failure.find(" failed") > colon ? failure : failure.substr(colon + 2);
}

// Selects which rendering joinPartFailures builds from the same list of part failure texts.
enum class PartsText { Log, English, Chinese };

// For the log every kept failure; for the user, whose notification holds three lines, the first and
// how many more there are.
std::string joinPartFailures(const std::vector<std::string>& texts, PartsText form)
{
    if (form == PartsText::Log) {
        std::string joined;
        for (std::size_t i = 0; i < texts.size(); ++i)
            joined += (i ? "; " : "") + texts[i];
        return joined;
    }
    const bool chinese = form == PartsText::Chinese;
    // The user forms show only the first failure, shortened by userPartText and made valid UTF-8;
    // an empty list yields an empty text.
    std::string joined = texts.empty() ? std::string() : toValidUtf8(userPartText(texts[0]));
    if (chinese) {
        // The Chinese form uses chineseFileReason's translation when it returns one, and otherwise
        // keeps the English text.
        const std::string translated = chineseFileReason(joined);
        if (!translated.empty())
            joined = translated;
    }
    if (texts.size() > 1) {
        const std::string more = std::to_string(texts.size() - 1);
        // Once the list holds kMaxPartFailureTexts or more texts, no exact remainder is given;
        // below that, three texts give "<first>; and 2 more".
        if (texts.size() >= kMaxPartFailureTexts)
            joined += chinese ? "；还有更多" : "; and more";
        else
            joined += chinese ? "；另有 " + more + " 项" : "; and " + more + " more";
    }
    return joined;
}

// The user's text is the lead, then the parts in parentheses, or after a colon with colonForUser.
TarsilonDataFeedback partsFeedback(const char* code, const std::string& diagnosticLead, const char* userLead,
                                   const char* userLeadChinese, const std::vector<std::string>& texts,
                                   bool colonForUser)
{
    // The diagnostic lists every text after its lead, while the English text and its zh_CN
    // translation carry the short forms, so one list feeds all three.
    TarsilonDataFeedback f = feedback(code, diagnosticLead + joinPartFailures(texts, PartsText::Log));
    const std::string parts = joinPartFailures(texts, PartsText::English);
    // Example: lead "X" with the part "a.ply truncated" gives "X (a.ply truncated)", or "X: a.ply
    // truncated" when colonForUser is set.
    f.message.text = std::string(userLead) + (colonForUser ? ": " + parts : " (" + parts + ")");
    const std::string chinese = joinPartFailures(texts, PartsText::Chinese);
    // The Chinese form uses the full-width colon and full-width parentheses.
    f.message.translations.emplace("zh_CN",
                                   std::string(userLeadChinese) + (colonForUser ? "：" + chinese : "（" + chinese + "）"));
    return f;
}

} // namespace

GaussianSplatPlugin::GaussianSplatPlugin() = default;
GaussianSplatPlugin::~GaussianSplatPlugin() = default;

// Loading and unloading of the underlying scene plug-in go straight to the LOD plugin.
std::shared_ptr<sb::SceneNode> GaussianSplatPlugin::loader(sb::Option* option, sb::Viewer* viewer)
{
    return m_lodPlugin.loader(option, viewer);
}

void GaussianSplatPlugin::unloader()
{
    // Session records go first; they are dropped without removing their nodes or meshes, and then
    // the LOD plugin unloads.
    m_sessions.clear();
    m_lodPlugin.unloader();
}

void GaussianSplatPlugin::setClock(Clock clock) { m_clock = std::move(clock); }

// A clock set through setClock replaces the steady clock. Its nanosecond values feed the stall
// timeout in mapLoadProgress, which uses only differences, so the epoch does not matter.
std::uint64_t GaussianSplatPlugin::now() const
{
    if (m_clock)
        return m_clock();
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Identifies the plug-in to the host; its results are typed "3DGS" under ABI 1.0.
TarsilonDataPluginDescriptor GaussianSplatPlugin::descriptor()
{
    TarsilonDataPluginDescriptor d;
    d.displayName = "RadianceLoader";
    d.version = "1.0";
    d.resultTypeId = "3DGS";
    d.abiMajor = 1;
    d.abiMinor = 0;
    return d;
}

TarsilonDataProbeResult GaussianSplatPlugin::probe(const TarsilonDataSource& source)
{
    TarsilonDataProbeResult result;
    // An empty path or a folder is refused from the source record alone.
    if (source.path.empty() || source.isDirectory) {
        result.feedback = feedback("invalid-gaussian-source", "invalid gaussian source");
        return result;
    }
    std::string reason, userReason;
    // The LOD plugin decides support and, on refusal, fills both the diagnostic reason and the
    // user-facing reason; an accepted source reports full confidence.
    if (m_lodPlugin.queryModelSupport(source.path, reason, &userReason)) {
        result.supported = true;
        result.confidence = 100;
        return result;
    }
    result.feedback = feedback(probeCode(reason), reason);
    // A refusal the user can act on is told in words, besides the diagnostic.
    result.feedback.message = localizedFileReason(toValidUtf8(userReason));
    // A tree memory budget refusal also gets the fixed Chinese budget text as its zh_CN
    // translation.
    if (isTreeBudgetFailure(reason))
        result.feedback.message.translations.emplace("zh_CN", treeBudgetUserTextChinese());
    return result;
}

TarsilonDataProfile GaussianSplatPlugin::queryProfile(const TarsilonDataSource& source)
{
    sb::LodModelProfile lod;
    // On failure the profile holds only the feedback; otherwise the SH facts are derived from the
    // same LOD profile before the profile is built.
    if (!m_lodPlugin.queryModelProfile(source.path, lod)) {
        TarsilonDataProfile failed;
        failed.feedback = feedback("failed-to-query-gaussian-profile", "failed to query gaussian profile");
        return failed;
    }
    return buildGaussianProfile(lod, shInfoFromProfile(lod));
}

TarsilonDataSizePathsResult GaussianSplatPlugin::resolveDataSizePaths(const TarsilonDataSource& source)
{
    return resolveGaussianDataSizePaths(source);
}

TarsilonDataSizeFilesResult GaussianSplatPlugin::resolveDataSizeFiles(const TarsilonDataSource& source)
{
    return resolveGaussianDataSizeFiles(source);
}

void GaussianSplatPlugin::readSourceAhead(const TarsilonDataSource& source)
{
    // Mirrors probe's refusal of an empty path or a folder, so nothing is read ahead for them.
    if (source.path.empty() || source.isDirectory)
        return;
    DocumentPins pins;
    try {
        m_lodPlugin.readModelAhead(source.path);
    } catch (const std::exception&) {
        // The calls that follow meet the fault again and report it.
    }
}

void GaussianSplatPlugin::dropSourceReadAhead(const TarsilonDataSource& source)
{
    // Called on a worker: what the allocator kept of the parsed documents goes back to the system, as
    // a model's release gives back its own.
    if (m_lodPlugin.dropModelAhead(source.path))
        detail::releaseFreedMemory();
}

TarsilonDataLoadResult GaussianSplatPlugin::load(const TarsilonDataLoadRequest& request)
{
    TarsilonDataLoadResult result;
    // Every refusal returns a copy of result with success cleared and the feedback set; fields
    // filled earlier, such as the spawn point, stay in it.
    const auto fail = [&result](const char* code, std::string diagnostic) {
        result.success = false;
        result.feedback = feedback(code, std::move(diagnostic));
        return result;
    };
    // These checks all run before anything is created, so their refusals leave nothing to clean
    // up.
    if (!m_lodPlugin.getAcceptingLoads())
        return fail("gaussian-plugin-stopping", "Gaussian plugin is stopping");
    const std::shared_ptr<sb::Scene> scene = request.scene;
    if (!scene || !scene->isValid())
        return fail("viewer-not-ready", "viewer not ready");
    std::uint32_t vertexCount = 0;
    double threshold = 0.0;
    // Settings absent from the request keep their defaults here; present ones must pass the same
    // ranges as at runtime.
    if (!readLodSettings(request.settings, false, vertexCount, threshold))
        return fail("invalid-gaussian-lod-settings", "invalid gaussian LOD settings");
    const std::string& path = request.source.path;
    sb::LodModelProfile lod;
    if (!m_lodPlugin.queryModelProfile(path, lod))
        return fail("invalid-gaussian-source", "invalid gaussian source");
    KsxSpawnPointInfo spawn;
    // The spawn point is optional: its three 3-vectors are copied and hasSpawnPoint is set only
    // when the LOD plugin finds one.
    if (m_lodPlugin.queryKsxSpawnPoint(path, spawn)) {
        std::copy(spawn.position, spawn.position + 3, result.spawnPoint.eye);
        std::copy(spawn.direction, spawn.direction + 3, result.spawnPoint.forward);
        std::copy(spawn.up, spawn.up + 3, result.spawnPoint.up);
        result.hasSpawnPoint = true;
    }
    const GaussianShInfo sh = shInfoFromProfile(lod);
    std::uint32_t shDegree = 0;
    std::string shFailure;
    // A requested SH degree is checked against the data before any scene object exists; without
    // the key, the highest renderable degree is used.
    if (!selectShDegree(sh, request.settings, shDegree, shFailure))
        return fail("invalid-gaussian-sh-render-degree", shFailure);
    // Profile building may throw; both kinds of exception map to the same code, and a standard
    // exception also appends its message.
    try {
        result.profile = buildGaussianProfile(lod, sh);
    } catch (const std::exception& e) {
        return fail("failed-to-build-gaussian-profile", std::string("failed to build gaussian profile: ") + e.what());
    } catch (...) {
        return fail("failed-to-build-gaussian-profile", "failed to build gaussian profile");
    }

    std::shared_ptr<sb::LodMesh> mesh;
    std::shared_ptr<sb::SceneNode> node;
    // Undoes a partial load in reverse order of creation: the node is removed from the scene, then
    // the mesh is unloaded. Each step swallows its own exception, so the failure reported is the
    // caller's.
    const auto cleanUp = [&] {
        try {
            if (node)
                scene->removeNode(node->getId());
        } catch (...) {
        }
        try {
            if (mesh)
                m_lodPlugin.unloadLodMesh(mesh->getId());
        } catch (...) {
        }
    };
    try {
        mesh = m_lodPlugin.loadLodMesh(path);
        node = scene->createNode();
        // Without SH data the material is configured for degree 0, whatever degree was selected.
        const auto material = std::make_shared<sb::GaussianMaterial>(
            sb::IdManager::getInstance().getId(), gaussianMaterialConfig(std::uint8_t(sh.hasSh ? shDegree : 0)));
        const auto model = std::make_shared<sb::SceneModelData>(sb::IdManager::getInstance().getId(), scene->getId());
        // Any null or invalid object, or any refused attachment, aborts the load; the
        // short-circuit stops at the first failure, and cleanUp undoes whatever was already made.
        if (!mesh || !mesh->isValid() || !node || !material->isValid()
            || model->addResource(mesh) != sb::ResultCode::Success
            || model->addResource(material) != sb::ResultCode::Success || node->addData(model) != sb::ResultCode::Success) {
            cleanUp();
            return fail("failed-to-load-gaussian-data", "failed to load gaussian data");
        }
        if (sh.hasSh)
            material->setShBands(std::uint8_t(shDegree));
        // The LOD settings read above are put on the mesh only once the attachments have
        // succeeded.
        mesh->setVisibleThreshold(float(threshold));
        mesh->setMaxDrawingVertexCount(vertexCount);

        std::uint64_t sessionId = 0;
        // Zero is never handed out, and an id still held by a session is skipped, so a counter
        // that wraps cannot collide with a session in use.
        do {
            sessionId = m_nextSessionId++;
        } while (sessionId == 0 || m_sessions.count(sessionId) != 0);
        // The session keeps the scene, mesh and material through pointers it locks later, plus the
        // raw ids that unload needs even after those objects are gone.
        Session session;
        session.scene = scene;
        session.path = path;
        session.sceneNodeId = node->getId();
        session.lodMeshId = mesh->getId();
        session.lodMesh = mesh;
        session.material = material;
        session.sh = sh;
        if (!m_sessions.emplace(sessionId, std::move(session)).second) {
            cleanUp();
            return fail("failed-to-create-gaussian-load-session", "failed to create gaussian load session");
        }
        result.success = true;
        result.sessionId = sessionId;
        result.sceneNodeId = node->getId();
        // The load reports Loading at the Initializing stage; queryProgress carries it forward
        // from there.
        result.sessionState = TarsilonDataSessionState::Loading;
        result.loadStage = TarsilonDataLoadStage::Initializing;
        // The format name follows the path: ".ply" gives PLY, a path accepted by isKsxPath gives
        // KSX, and any other path is named 3D Tiles.
        result.dataFormatName = lowerExtension(path) == ".ply" ? "PLY" : isKsxPath(path) ? "KSX" : "3D Tiles";
        GaussianBoundsSnapshot snapshot;
        // Bounds are reported now only when the mesh's node is already Ready with a valid box;
        // otherwise they arrive through queryProgress.
        if (m_lodPlugin.queryBoundingBox(mesh->getId(), snapshot)
            && snapshot.status == std::uint32_t(GaussianNodeStatus::Ready)) {
            const TarsilonDataBounds bounds = toBounds(snapshot.boundsMin, snapshot.boundsMax);
            if (bounds.isValid())
                result.bounds = bounds;
        }
        return result;
    } catch (const std::exception& e) {
        cleanUp();
        return fail("exception-while-loading-gaussian-data",
                    std::string("exception while loading gaussian data: ") + e.what());
    } catch (...) {
        cleanUp();
        return fail("unknown-exception-while-loading-gaussian-data", "unknown exception while loading gaussian data");
    }
}

// Maps one poll of the LOD node's progress to the host's session state. The checks run in order
// (node failure, invalid Ready bounds, an end already recorded in watch, initialization, then
// streaming), and the first that applies decides the result.
TarsilonDataLoadProgress mapLoadProgress(const GaussianNodeProgressInfo& node, bool engineReady, bool sortIdle,
                                         std::uint64_t nowNs, GaussianLoadWatch& watch)
{
    TarsilonDataLoadProgress progress;
    const auto failed = [&progress](const char* code, std::string diagnostic) {
        progress.sessionState = TarsilonDataSessionState::Failed;
        progress.loadStage = TarsilonDataLoadStage::Failed;
        progress.feedback = feedback(code, std::move(diagnostic));
        return progress;
    };
    const auto ready = [&progress](TarsilonDataLoadStage stage) {
        progress.sessionState = TarsilonDataSessionState::Ready;
        progress.loadStage = stage;
        progress.progressPercent = 100;
        return progress;
    };
    // 64-bit: min(total, completed) * 100 overflows 32 bits above 42.9 million units.
    const auto percent = [](std::uint32_t total, std::uint32_t completed) {
        // Example: a total of 200 with 250 completed clamps to 200 and gives 100; a total of 0
        // gives 0 instead of dividing.
        return total == 0 ? 0 : std::int32_t(std::uint64_t(std::min(total, completed)) * 100 / total);
    };
    // A tree-budget failure is told to the user in fixed English and Chinese texts, with the
    // node's message as the diagnostic.
    if (node.status == std::int32_t(GaussianNodeStatus::Failed) && isTreeBudgetFailure(node.message)) {
        failed("gaussian-tree-memory-budget-exceeded", node.message);
        progress.feedback.message.text = treeBudgetUserText();
        progress.feedback.message.translations.emplace("zh_CN", treeBudgetUserTextChinese());
        return progress;
    }
    // Other node failures use the node's message when it has one, and a fixed diagnostic
    // otherwise.
    if (node.status == std::int32_t(GaussianNodeStatus::Failed))
        return failed("gaussian-bounds-initialization-failed",
                      node.message.empty() ? "failed to initialize gaussian data bounds" : node.message);
    // Bounds are taken only when the node is Ready; an invalid box fails the session and is
    // cleared, so no bad bounds are reported.
    if (node.status == std::int32_t(GaussianNodeStatus::Ready)) {
        progress.bounds = toBounds(node.boundsMin, node.boundsMax);
        if (!progress.bounds.isValid()) {
            progress.bounds = TarsilonDataBounds{};
            return failed("gaussian-bounds-invalid", "gaussian data bounds are invalid");
        }
    }
    // The streaming has ended: a model whose parts all failed to read is refused, one where only some
    // failed completes with a warning.
    const auto refuseParts = [&progress, &watch] {
        progress.bounds = TarsilonDataBounds{};
        progress.sessionState = TarsilonDataSessionState::Failed;
        progress.loadStage = TarsilonDataLoadStage::Failed;
        progress.feedback = *watch.partsFailure;
        return progress;
    };
    // Ends the load. Recording the stage in watch makes later polls return the same Ready result
    // and warning without checking again; a model with failed parts and no delivered payload is
    // refused instead, and that refusal is recorded too.
    const auto complete = [&](TarsilonDataLoadStage stage) {
        if (node.partFailures != 0 && node.payloadsDelivered == 0) {
            // The host shows it as the reason of the failure, before the model's name.
            watch.partsFailure = partsFeedback("gaussian-model-data-unreadable", "no payload was delivered: ",
                                               "no splat payload could be read", "无法读取任何高斯数据",
                                               node.partFailureTexts, false);
            return refuseParts();
        }
        watch.completedStage = stage;
        if (node.partFailures != 0)
            watch.partsWarning = partsFeedback("gaussian-model-parts-unreadable",
                                               "some payloads were not delivered: ",
                                               "Some parts of the model could not be read and are not shown",
                                               "模型的部分数据无法读取，未显示", node.partFailureTexts, true);
        progress.warning = watch.partsWarning;
        return ready(stage);
    };
    // A recorded end wins over the node's current counters, so once a session is refused or
    // complete, later polls do not move it back to Loading.
    if (watch.partsFailure)
        return refuseParts();
    if (watch.completedStage) {
        progress.warning = watch.partsWarning;
        return ready(*watch.completedStage);
    }
    // While initialization runs, or before it has any units, progress is the initialization share,
    // and any stall timing is reset.
    if (node.initActive || node.initTotal == 0) {
        watch.stallWatch = false;
        progress.progressPercent = percent(node.initTotal, node.initCompleted);
        return progress;
    }
    // Streaming needs bounds, and those are set only when the node reported Ready above.
    if (!progress.bounds.isValid())
        return failed("gaussian-bounds-unavailable-after-initialization",
                      "Gaussian data bounds are unavailable after initialization");
    progress.loadStage = TarsilonDataLoadStage::Streaming;
    if (node.streamTotal == 0) {
        watch.stallWatch = false;
        return progress;
    }
    progress.progressPercent = percent(node.streamTotal, node.streamCompleted);
    // Streaming still has work in flight or units left; the percentage has already been set from
    // the stream counters.
    if (node.streamActive || node.streamCompleted < node.streamTotal) {
        watch.stallWatch = false;
        return progress;
    }
    // All units are streamed, and the load completes at once when both engineReady and sortIdle
    // hold.
    if (engineReady && sortIdle)
        return complete(TarsilonDataLoadStage::Completed);
    // Otherwise a stall timer starts, and it restarts whenever streamTotal changes, so new
    // streaming work resets the wait.
    if (!watch.stallWatch || watch.stallLoadTotal != node.streamTotal) {
        watch.stallWatch = true;
        watch.stallLoadTotal = node.streamTotal;
        watch.stallSince = nowNs;
    } else if (nowNs - watch.stallSince >= kStallTimeoutNs && nowNs > watch.stallSince) {
        return complete(TarsilonDataLoadStage::CompletedAfterStall);
    }
    return progress;
}

bool GaussianSplatPlugin::queryProgress(std::uint64_t sessionId, TarsilonDataLoadProgress& progress)
{
    // An unknown session, a session without a mesh id or a failed node query returns false and
    // leaves progress untouched.
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end() || it->second.lodMeshId == 0)
        return false;
    GaussianNodeProgressInfo node;
    if (!m_lodPlugin.queryNodeProgress(it->second.lodMeshId, node))
        return false;
    const bool engineReady = sb::isStreamingLodReady(0);
    const bool sortIdle = sb::getAsyncSortTaskOnFlightCount();
    // The watch lives in the session, so each poll continues that session's stall timer and
    // recorded end only.
    progress = mapLoadProgress(node, engineReady, sortIdle, now(), it->second.watch);
    return true;
}

TarsilonRuntimeSettingsResult GaussianSplatPlugin::applyRuntimeSettings(std::uint64_t sessionId,
                                                                        const TarsilonSettingValueMap& settings)
{
    TarsilonRuntimeSettingsResult result;
    const auto fail = [&result](const char* code, std::string diagnostic) {
        result.applied = false;
        result.feedback = feedback(code, std::move(diagnostic));
        return result;
    };
    std::uint32_t vertexCount = 0;
    double threshold = 0.0;
    // Unlike load, both LOD keys must be present here; the SH key stays optional.
    if (!readLodSettings(settings, true, vertexCount, threshold))
        return fail("invalid-gaussian-lod-settings", "invalid gaussian LOD settings");
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return fail("invalid-load-session", "invalid load session");
    const Session& session = it->second;
    // The session holds the mesh through a pointer it locks, so a mesh already released refuses
    // the change.
    const auto mesh = session.lodMesh.lock();
    if (!mesh || !mesh->isValid())
        return fail("gaussian-lod-mesh-not-available", "gaussian LOD mesh not available");
    std::uint32_t shDegree = 0;
    std::string shFailure;
    if (!selectShDegree(session.sh, settings, shDegree, shFailure))
        return fail("invalid-gaussian-sh-render-degree", shFailure);
    // The material is needed only when an SH degree is given, so LOD-only changes still apply
    // without it.
    const bool shGiven = settings.count(kShDegreeKey) != 0;
    const auto material = session.material.lock();
    if (shGiven && (!material || !material->isValid()))
        return fail("gaussian-material-not-available", "gaussian material not available");

    // With the SH key on data without SH the selection has already refused; bands change only with SH.
    std::optional<std::uint8_t> bands;
    if (shGiven && session.sh.hasSh)
        bands = std::uint8_t(shDegree);
    std::string error;
    // Threshold, vertex count and the optional bands go in one call, and its outcome selects
    // success or the diagnostic returned.
    switch (applyRuntimeValues(*mesh, material.get(), float(threshold), vertexCount, bands, error)) {
    case RuntimeApplyOutcome::Applied: break;
    case RuntimeApplyOutcome::Failed:
        return fail("failed-to-apply-gaussian-runtime-settings", "failed to apply gaussian runtime settings: " + error);
    case RuntimeApplyOutcome::FailedUnknown:
        return fail("failed-to-apply-gaussian-runtime-settings", "failed to apply gaussian runtime settings");
    }
    result.applied = true;
    return result;
}

void GaussianSplatPlugin::unload(std::uint64_t sessionId)
{
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return;
    // The session is copied before erase ends the map entry; the copy keeps the ids and path for
    // the steps below.
    const Session session = it->second;
    m_sessions.erase(it);
    // The release is requested before the node and mesh are removed; each removal swallows its own
    // exceptions, so the later steps still run.
    m_lodPlugin.requestLodMeshRelease(session.lodMeshId);
    try {
        const auto scene = session.scene.lock();
        // Removal is skipped when the scene is gone or invalid, or when the node id is zero.
        if (scene && scene->isValid() && session.sceneNodeId != 0)
            scene->removeNode(session.sceneNodeId);
    } catch (...) {
    }
    try {
        if (session.lodMeshId != 0)
            m_lodPlugin.unloadLodMesh(session.lodMeshId);
    } catch (...) {
    }
    // The documents the open's reading ahead kept that the model's tree never reached (further down a
    // chain) go too; the tree's own go with its release.
    m_lodPlugin.dropModelAhead(session.path);
    // What the allocator kept of the model goes back to the system on the threads that release it (the
    // executor's release, the scene bridge's release of a large tree): a trim here would hold the GUI
    // thread for as long as it walks the whole heap.
}

std::shared_ptr<sb::LodMesh> GaussianSplatPlugin::sessionLodMesh(std::uint64_t sessionId) const
{
    const auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? nullptr : it->second.lodMesh.lock();
}

std::shared_ptr<sb::GaussianMaterial> GaussianSplatPlugin::sessionMaterial(std::uint64_t sessionId) const
{
    const auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? nullptr : it->second.material.lock();
}

} // namespace radiance

// Exported entry points: CreatePlugin hands the host a new plug-in, and DestroyPlugin deletes it
// through the concrete type that CreatePlugin allocated; a null pointer is ignored.
extern "C" __attribute__((visibility("default"))) mervik::SceneBridge::Plugin* CreatePlugin()
{
    return new radiance::GaussianSplatPlugin();
}

extern "C" __attribute__((visibility("default"))) void DestroyPlugin(mervik::SceneBridge::Plugin* plugin)
{
    if (plugin)
        delete static_cast<radiance::GaussianSplatPlugin*>(plugin);
}
