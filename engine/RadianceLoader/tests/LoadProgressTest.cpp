// The host's progress snapshot from node progress, engine readiness, sort tasks and the clock.
#include <RadianceLoader/GaussianSplatPlugin.h>

#include "src/UserReasonText.h"

#include <gtest/gtest.h>

namespace {

using radiance::GaussianLoadWatch;
using radiance::GaussianNodeProgressInfo;
using radiance::mapLoadProgress;
using Stage = TarsilonDataLoadStage;
using State = TarsilonDataSessionState;

constexpr std::uint64_t kSecond = 1000000000ull;

struct Node
{
    int status = 1; // ready
    bool initActive = false;
    std::uint32_t initTotal = 1, initCompleted = 1;
    bool streamActive = false;
    std::uint32_t streamTotal = 0, streamCompleted = 0;
    bool validBounds = true;
    std::string message;

    GaussianNodeProgressInfo info() const
    {
        GaussianNodeProgressInfo n;
        n.status = status;
        n.initActive = initActive;
        n.initTotal = initTotal;
        n.initCompleted = initCompleted;
        n.streamActive = streamActive;
        n.streamTotal = streamTotal;
        n.streamCompleted = streamCompleted;
        n.message = message;
        if (validBounds)
            for (int i = 0; i < 3; ++i) {
                n.boundsMin[i] = -1;
                n.boundsMax[i] = 2;
            }
        return n;
    }
};

// Each condition is built as a variant of the default Node, so only the fields it names differ
// from a ready node with finished init and no stream work.
TEST(LoadProgress, OneSnapshotPerCondition)
{
    Node failed;
    failed.status = 2;
    failed.validBounds = false;
    failed.message = "boom";
    // Copies the failed node and clears its text, to check that a failure with no message gets the
    // fixed diagnostic instead of an empty one.
    Node failedQuiet = failed;
    failedQuiet.message.clear();
    Node badBounds;
    badBounds.validBounds = false;
    Node initialising;
    initialising.initActive = true;
    initialising.initTotal = 4;
    initialising.initCompleted = 1;
    Node initNoTotal;
    initNoTotal.initActive = true;
    // Init active with a zero total must give 0 percent, not a division by zero.
    initNoTotal.initTotal = 0;
    initNoTotal.initCompleted = 0;
    Node neverReady;
    // Status 0 with invalid bounds, after init has finished, is reported as bounds unavailable
    // after initialization rather than as invalid bounds.
    neverReady.status = 0;
    neverReady.validBounds = false;
    Node noStreamWork;
    Node streaming;
    streaming.streamActive = true;
    streaming.streamTotal = 10;
    streaming.streamCompleted = 3;
    Node hugeTotals; // min(total, completed) * 100 needs 64 bits
    hugeTotals.streamActive = true;
    // 50,000,000 × 100 = 5,000,000,000, which is above the 32-bit limit of 4,294,967,295; the case
    // expects 50, so the product must be taken in 64 bits.
    hugeTotals.streamTotal = 100000000;
    hugeTotals.streamCompleted = 50000000;
    Node allDone;
    // With streamActive left false and completed equal to total, only engine readiness decides
    // between Completed and still Streaming.
    allDone.streamTotal = 10;
    allDone.streamCompleted = 10;

    const struct
    {
        const char* label;
        Node node;
        bool engineReady;
        State state;
        Stage stage;
        int percent;
        const char* code;
        const char* diagnostic;
    } cases[] = {
        {"failed init", failed, true, State::Failed, Stage::Failed, 0, "gaussian-bounds-initialization-failed", "boom"},
        {"failed init, no text", failedQuiet, true, State::Failed, Stage::Failed, 0,
         "gaussian-bounds-initialization-failed", "failed to initialize gaussian data bounds"},
        {"ready, invalid bounds", badBounds, true, State::Failed, Stage::Failed, 0, "gaussian-bounds-invalid",
         "gaussian data bounds are invalid"},
        {"initialising", initialising, true, State::Loading, Stage::Initializing, 25, "", ""},
        {"init without total", initNoTotal, true, State::Loading, Stage::Initializing, 0, "", ""},
        {"bounds unavailable after init", neverReady, true, State::Failed, Stage::Failed, 0,
         "gaussian-bounds-unavailable-after-initialization", "Gaussian data bounds are unavailable after initialization"},
        {"no stream work yet", noStreamWork, true, State::Loading, Stage::Streaming, 0, "", ""},
        {"streaming", streaming, true, State::Loading, Stage::Streaming, 30, "", ""},
        {"large totals", hugeTotals, true, State::Loading, Stage::Streaming, 50, "", ""},
        {"all done, engine ready", allDone, true, State::Ready, Stage::Completed, 100, "", ""},
        {"all done, engine busy", allDone, false, State::Loading, Stage::Streaming, 100, "", ""},
    };
    // A fresh watch per case keeps stall timing from one case out of the next; the clock stays at
    // 0, so no case can reach the stall completion.
    for (const auto& c : cases) {
        GaussianLoadWatch watch;
        // The third argument is true in every table case, so the sort-task condition checked after
        // the loop never holds a case back.
        const TarsilonDataLoadProgress p = mapLoadProgress(c.node.info(), c.engineReady, true, 0, watch);
        EXPECT_EQ(p.sessionState, c.state) << c.label;
        EXPECT_EQ(p.loadStage, c.stage) << c.label;
        EXPECT_EQ(p.progressPercent, c.percent) << c.label;
        EXPECT_EQ(p.feedback.code, c.code) << c.label;
        EXPECT_EQ(p.feedback.diagnostic, c.diagnostic) << c.label;
        // Every snapshot, failed ones included, must also pass the contract's own validity check,
        // not just match the expected fields.
        EXPECT_TRUE(TarsilonDataContract::isValidProgressSnapshot(p)) << c.label;
    }
    // A sort task in flight keeps an otherwise finished load streaming.
    GaussianLoadWatch watch;
    // Here the third argument is false: the same finished, engine-ready node that gave Completed
    // in the table now stays Streaming.
    EXPECT_EQ(mapLoadProgress(allDone.info(), true, false, 0, watch).loadStage, Stage::Streaming);
}

TEST(LoadProgress, StallWatchDeclaresCompletionAfterFifteenSeconds)
{
    Node done;
    done.streamTotal = 10;
    done.streamCompleted = 10;
    // The clock is in nanoseconds; starting at 1000 seconds rather than 0 keeps the timestamps
    // away from zero.
    const std::uint64_t t0 = 1000 * kSecond;
    GaussianLoadWatch watch;
    // The engine is never ready here, so the only way to finish is the stall watch; the same watch
    // object is reused across polls so its start time carries over.
    const auto poll = [&](const Node& node, std::uint64_t now) { return mapLoadProgress(node.info(), false, true, now, watch); };

    EXPECT_EQ(poll(done, t0).loadStage, Stage::Streaming) << "starts the watch";
    // One nanosecond short of 15 seconds is still Streaming, so the stall needs at least the full
    // 15 seconds.
    EXPECT_EQ(poll(done, t0 + 15 * kSecond - 1).loadStage, Stage::Streaming);
    // A changed total restarts the watch.
    Node more = done;
    more.streamTotal = more.streamCompleted = 12;
    // The total moves from 10 to 12, which restarts the watch at t0+15s; the poll at t0+29s is
    // only 14 seconds later and so still Streaming.
    EXPECT_EQ(poll(more, t0 + 15 * kSecond).loadStage, Stage::Streaming);
    EXPECT_EQ(poll(more, t0 + 29 * kSecond).loadStage, Stage::Streaming);
    // Work in between stops it; the next idle poll starts it again.
    Node working = more;
    working.streamActive = true;
    // Active stream work clears the watch, shown by stallWatch being false afterwards.
    EXPECT_EQ(poll(working, t0 + 31 * kSecond).loadStage, Stage::Streaming);
    EXPECT_FALSE(watch.stallWatch);
    // The watch restarts at t0+32s, so t0+47s is exactly 15 seconds later and declares completion.
    EXPECT_EQ(poll(more, t0 + 32 * kSecond).loadStage, Stage::Streaming);
    const TarsilonDataLoadProgress stalled = poll(more, t0 + 47 * kSecond);
    EXPECT_EQ(stalled.loadStage, Stage::CompletedAfterStall);
    EXPECT_EQ(stalled.sessionState, State::Ready);
    EXPECT_EQ(stalled.progressPercent, 100);
    // Recorded once: later polls keep it, whatever the node does.
    EXPECT_EQ(poll(working, t0 + 48 * kSecond).loadStage, Stage::CompletedAfterStall);
    // Even an engine-ready poll cannot change the recorded stall completion into a plain
    // Completed.
    EXPECT_EQ(mapLoadProgress(more.info(), true, true, t0 + 49 * kSecond, watch).loadStage, Stage::CompletedAfterStall);
}

// Parts that could not be read count when the streaming ends: with no payload delivered the load fails
// naming them, with some delivered it completes with a warning naming them, and either answer is kept.
TEST(LoadProgress, UnreadablePartsFailTheLoadOrWarnWhenItEnds)
{
    Node done;
    done.streamTotal = 4;
    done.streamCompleted = 4;
    // All four parts are counted as streamed, but none has delivered a payload yet, which is the
    // case that fails the load.
    GaussianNodeProgressInfo none = done.info();
    none.partFailures = 3;
    none.partFailureTexts = {"KSX payload SPZ decode failed: a.spz is cut short (the file ends after 10 bytes; its "
                             "stream table gives 20)",
                             "KSX payload bytes read failed: b.spz does not exist",
                             "KSX catalog parse failed: c.json: unterminated string at byte 4 of 4",
                             "failed to read PLY vertex data: the file changed on disk"};
    GaussianNodeProgressInfo some = none;
    some.payloadsDelivered = 2;
    // The partial case keeps only the first failure text, and its warning names just that one.
    some.partFailureTexts.resize(1);
    GaussianNodeProgressInfo whole = done.info();
    // Two payloads and no part failures is the baseline; it should complete with no warning.
    whole.payloadsDelivered = 2;

    // Still streaming: nothing is decided yet.
    GaussianNodeProgressInfo running = none;
    running.streamActive = true;
    // While the stream is active and not all parts are done, the failures do not yet decide the
    // result.
    running.streamCompleted = 3;
    GaussianLoadWatch runningWatch;
    EXPECT_EQ(mapLoadProgress(running, true, true, 0, runningWatch).loadStage, Stage::Streaming);

    GaussianLoadWatch failedWatch;
    const TarsilonDataLoadProgress failed = mapLoadProgress(none, true, true, 0, failedWatch);
    EXPECT_EQ(failed.sessionState, State::Failed);
    EXPECT_EQ(failed.loadStage, Stage::Failed);
    EXPECT_EQ(failed.feedback.code, "gaussian-model-data-unreadable");
    // The log has them all; the user, in a notification of three lines, the first and how many more.
    EXPECT_EQ(failed.feedback.diagnostic,
              "no payload was delivered: " + none.partFailureTexts[0] + "; " + none.partFailureTexts[1] + "; " +
                  none.partFailureTexts[2] + "; " + none.partFailureTexts[3]);
    // The user text strips the prefix up to the colon from the first failure and counts the
    // remaining three texts as "3 more"; the diagnostic instead lists every text joined by "; ".
    EXPECT_EQ(failed.feedback.message.text, "no splat payload could be read (a.spz is cut short (the file ends after "
                                            "10 bytes; its stream table gives 20); and 3 more)");
    EXPECT_EQ(failed.feedback.message.translations.at("zh_CN"),
              "无法读取任何高斯数据（a.spz 不完整（文件在 10 字节处结束；其流表给出的长度为 20 字节）；另有 3 项）");
    EXPECT_TRUE(failed.warning.isEmpty());
    EXPECT_TRUE(TarsilonDataContract::isValidProgressSnapshot(failed));
    // Kept, even if a payload arrives later.
    EXPECT_EQ(mapLoadProgress(whole, true, true, 0, failedWatch).feedback, failed.feedback);

    GaussianLoadWatch partWatch;
    const TarsilonDataLoadProgress part = mapLoadProgress(some, true, true, 0, partWatch);
    EXPECT_EQ(part.loadStage, Stage::Completed);
    EXPECT_TRUE(part.feedback.isEmpty());
    EXPECT_EQ(part.warning.code, "gaussian-model-parts-unreadable");
    EXPECT_EQ(part.warning.message.text, "Some parts of the model could not be read and are not shown: a.spz is cut "
                                         "short (the file ends after 10 bytes; its stream table gives 20)");
    EXPECT_EQ(part.warning.message.translations.at("zh_CN"),
              "模型的部分数据无法读取，未显示：a.spz 不完整（文件在 10 字节处结束；其流表给出的长度为 20 字节）");
    EXPECT_TRUE(TarsilonDataContract::isValidProgressSnapshot(part));
    // Likewise, the warning recorded on partWatch survives a later poll that reports no failures.
    EXPECT_EQ(mapLoadProgress(whole, true, true, 0, partWatch).warning, part.warning);

    GaussianLoadWatch wholeWatch;
    const TarsilonDataLoadProgress complete = mapLoadProgress(whole, true, true, 0, wholeWatch);
    EXPECT_EQ(complete.loadStage, Stage::Completed);
    EXPECT_TRUE(complete.warning.isEmpty());

    // The stall's completion decides the same way.
    GaussianLoadWatch stallWatch;
    // The engine is not ready, so the poll at 1 second only starts the watch; at 20 seconds, 19
    // seconds have passed, past the 15-second limit, and the stall completion applies the same
    // no-payload rule and fails.
    EXPECT_EQ(mapLoadProgress(none, false, true, kSecond, stallWatch).loadStage, Stage::Streaming);
    EXPECT_EQ(mapLoadProgress(none, false, true, 20 * kSecond, stallWatch).feedback.code,
              "gaussian-model-data-unreadable");
}

// The reasons the plug-in gives the user about a file, in Chinese; a text of no known form has none.
TEST(UserReasonText, ChineseFormsKeepTheNameAndTranslateTheReason)
{
    const struct
    {
        const char* english;
        const char* chinese;
    } cases[] = {
        {"model.glb does not exist", "model.glb 不存在"},
        {"sub dir/c0.glb cannot be read", "sub dir/c0.glb 无法读取"},
        {"a.spz is not a valid SPZ stream", "a.spz 不是有效的 SPZ 数据流"},
        {"a.glb is not a valid Gaussian GLB payload", "a.glb 不是有效的高斯 GLB 数据"},
        {"x.glb is empty", "x.glb 是空文件"},
        {"x.glb is not a regular file", "x.glb 不是普通文件"},
        {"a.glb is not a relative reference inside the model's folder", "a.glb 不是模型文件夹内的相对引用"},
        {"m.glb is cut short (the file ends after 8 bytes; a GLB header needs 12)",
         "m.glb 不完整（文件在 8 字节处结束；GLB 文件头需要 12 字节）"},
        {"m.glb is cut short (the file ends after 90 bytes; chunk 1 ends at 400)",
         "m.glb 不完整（文件在 90 字节处结束；第 1 个数据块结束于第 400 字节）"},
        {"a.spz is cut short (the gzip stream stops after 9 bytes)", "a.spz 不完整（the gzip stream stops after 9 bytes）"},
        {"tileset.json is larger than 64 MiB", "tileset.json 大于 64 MiB"},
        {"tileset.json has more than 16000000 values", "tileset.json 的值超过 16000000 个"},
        {"does not exist", ""},
        {"KSX payload build failed", ""},
        {"tileset.json is larger than many MiB", ""},
    };
    // chineseFileReason returns an empty string for a text of no known form; localizedFileReason
    // always keeps the English as the text and adds a zh_CN entry only when a Chinese form exists.
    for (const auto& c : cases) {
        EXPECT_EQ(radiance::chineseFileReason(c.english), c.chinese) << c.english;
        const TarsilonLocalizedText text = radiance::localizedFileReason(c.english);
        EXPECT_EQ(text.text, c.english);
        // *c.chinese is nonzero exactly when the expected Chinese is non-empty, so the translation
        // count must be 1 or 0 to match.
        EXPECT_EQ(text.translations.count("zh_CN"), *c.chinese ? 1u : 0u) << c.english;
    }
}

TEST(ShDegreeSelection, SettingsAgainstTheData)
{
    // Going by the cases, the third value caps the render degree: with it at 0, a requested 2
    // exceeds the payload, while with it at 3, 2 is accepted.
    const radiance::GaussianShInfo sh3{true, 3, 3}, lowered{true, 3, 0}, none{false, 0, 0};
    TarsilonSettingValue two, asDouble, huge;
    two.kind = huge.kind = TarsilonSettingValueKind::UInt64;
    two.uintValue = 2;
    // 2^32 does not fit in the 32-bit degree, so it is rejected as invalid rather than cut down to
    // 0.
    huge.uintValue = 4294967296ull;
    asDouble.kind = TarsilonSettingValueKind::Double;
    // Any setting under this exact key is read; a missing key falls back to the degree from the SH
    // info (3 for sh3, 0 with no SH).
    const char* key = "tarsilon.plugin.gaussianSplat.shRenderDegree";
    const struct
    {
        const char* label;
        radiance::GaussianShInfo sh;
        TarsilonSettingValueMap settings;
        bool ok;
        std::uint32_t degree;
        const char* failure;
    } cases[] = {
        {"no key", sh3, {}, true, 3, ""},
        {"two", sh3, {{key, two}}, true, 2, ""},
        {"above the render cut", lowered, {{key, two}}, false, 0, "gaussian SH render degree exceeds payload"},
        {"wrong kind", sh3, {{key, asDouble}}, false, 0, "invalid gaussian SH render degree"},
        {"beyond 32 bits", sh3, {{key, huge}}, false, 0, "invalid gaussian SH render degree"},
        {"no SH, no key", none, {}, true, 0, ""},
        {"no SH, key", none, {{key, two}}, false, 0, "gaussian SH render degree exceeds payload"},
    };
    for (const auto& c : cases) {
        // Starting at 99 means a call that returned true without writing the degree would fail the
        // comparison; the degree is only checked on success.
        std::uint32_t degree = 99;
        std::string failure;
        EXPECT_EQ(radiance::selectShDegree(c.sh, c.settings, degree, failure), c.ok) << c.label;
        // The failure text must stay empty on success, so the function must not leave stale text
        // behind.
        EXPECT_EQ(failure, c.failure) << c.label;
        if (c.ok)
            EXPECT_EQ(degree, c.degree) << c.label;
    }
    // A model without SH has neither the SH setting nor SH info entries nor a notice.
    mervik::SceneBridge::LodModelProfile lod;
    lod.pointCount = 5;
    lod.withinPointBudget = true;
    // A profile built from a LOD model with only a point count and within budget gives no SH data,
    // so the SH entries and notice are left out.
    const TarsilonDataProfile profile = radiance::buildGaussianProfile(lod, radiance::shInfoFromProfile(lod));
    // The two descriptors that remain are the ones that do not depend on SH.
    EXPECT_EQ(profile.settingDescriptors.size(), 2u);
    ASSERT_EQ(profile.infoEntries.size(), 1u);
    EXPECT_EQ(profile.infoEntries[0].key, "tarsilon.plugin.gaussianSplat.info.pointCount");
    EXPECT_TRUE(profile.notices.empty());
}

} // namespace
