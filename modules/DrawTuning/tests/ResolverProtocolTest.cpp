// Revisions, pending domains, change records and rollbacks of the resolver's apply protocol.
#include "RenderControlResolver.h"
#include "RenderControlTestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace rctest;

namespace {

// Canvas applied, requested, resolved; then the same for the plug-in settings domain.
std::array<std::uint64_t, 6> revisions(const RenderControlResolver& r)
{
    // A counter of 0 means that domain has neither requested nor resolved anything yet, which is
    // what a fresh resolver shows right after setDataContext.
    return {r.canvasAppliedRevision(),          r.canvasRequestedRevision(),
            r.canvasResolvedRevision(),         r.pluginSettingsAppliedRevision(),
            r.pluginSettingsRequestedRevision(), r.pluginSettingsResolvedRevision()};
}

// Two descriptors: a double "quality" with default 1000 in [0, maximum], and an unsigned "budget"
// with default 10 in [1, 100].
RenderControlDataContext qualityContext(double maximum = 5000)
{
    return contextWith({descriptor("quality", doubleValue(1000), doubleValue(0), doubleValue(maximum)),
                        descriptor("budget", uintValue(10), uintValue(1), uintValue(100))});
}

// The field of view belongs to the canvas domain and the quality entry to the plug-in settings
// domain, so changing one argument leaves the other domain's request alone.
RenderControlUserOverrides overrides(double fov, double quality)
{
    RenderControlUserOverrides o = fieldOfView(fov);
    o.pluginSettings = {{"quality", doubleValue(quality)}};
    return o;
}

// A resolver over qualityContext() whose overrides `settled` are applied and confirmed (revision 1).
RenderControlResolver settledResolver(const RenderControlUserOverrides& settled)
{
    RenderControlResolver r;
    r.setDataContext(qualityContext());
    // Revision 1 is issued here, and report 1 with both flags true confirms both domains at that
    // revision.
    r.applyUserOverrides(settled);
    r.applyResolution(report(1, settled, true, true));
    return r;
}

TEST(RenderControlProtocol, ChangeRecordsFlagTheDomainsThatChanged)
{
    RenderControlResolver r;
    r.setDataContext(qualityContext());
    // A fresh resolver with a data context has issued no revision in either domain.
    EXPECT_EQ(revisions(r), (std::array<std::uint64_t, 6>{0, 0, 0, 0, 0, 0}));

    RenderControlEffectiveSettings before = r.effectiveSettings();
    ASSERT_TRUE(r.applyUserOverrides(fieldOfView(90.0)));
    auto change = r.changeRecord(true, before);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->revision, 1u);
    EXPECT_TRUE(change->canvasChanged);
    EXPECT_FALSE(change->pluginSettingsChanged);
    EXPECT_EQ(change->settings, r.effectiveSettings());
    EXPECT_EQ(change->userOverrides, fieldOfView(90.0));
    EXPECT_TRUE(r.canvasPending());
    EXPECT_FALSE(r.pluginSettingsPending());
    // Only the canvas waits: it is requested at 1 but applied and resolved at 0, while the plug-in
    // domain has nothing new and reads 1 in all three counters.
    EXPECT_EQ(revisions(r), (std::array<std::uint64_t, 6>{0, 1, 0, 1, 1, 1}));

    // Confirming revision 1 for both domains settles the canvas before the next change.
    r.applyResolution(report(1, fieldOfView(90.0), true, true));
    before = r.effectiveSettings();
    ASSERT_TRUE(r.applyUserOverrides(overrides(90.0, 2000)));
    change = r.changeRecord(true, before);
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->canvasChanged);
    EXPECT_TRUE(change->pluginSettingsChanged);
    // Now the roles swap: the unchanged canvas settles at revision 2, and the plug-in domain is
    // requested at 2 while still applied and resolved at 1.
    EXPECT_EQ(revisions(r), (std::array<std::uint64_t, 6>{2, 2, 2, 1, 2, 1}));
}

TEST(RenderControlProtocol, SameOverridesAgainSettleAtTheNewRevisionOrAskAgain)
{
    // Settled: nothing to apply, so no change record and both domains settle at revision 2.
    RenderControlResolver settled = settledResolver(overrides(90.0, 2000));
    const RenderControlEffectiveSettings before = settled.effectiveSettings();
    // Identical overrides return false because no effective setting changes, yet the revision
    // still advances to 2 and both settled domains move with it.
    EXPECT_FALSE(settled.applyUserOverrides(overrides(90.0, 2000)));
    EXPECT_EQ(settled.runtimeState().revision, 2u);
    EXPECT_EQ(settled.effectiveSettings(), before);
    EXPECT_EQ(revisions(settled), (std::array<std::uint64_t, 6>{2, 2, 2, 2, 2, 2}));
    // With nothing asked for and the settings unchanged, changeRecord returns nothing.
    EXPECT_FALSE(settled.changeRecord(false, before));

    // Pending canvas: asked for again at revision 2 and flagged; the settled plug-in domain is not.
    RenderControlResolver pending;
    pending.setDataContext(qualityContext());
    pending.applyUserOverrides(fieldOfView(90.0));
    const RenderControlEffectiveSettings pendingBefore = pending.effectiveSettings();
    // Repeating an unanswered request returns false because the settings match, but it asks for
    // the canvas again at revision 2 instead of leaving it waiting on 1.
    EXPECT_FALSE(pending.applyUserOverrides(fieldOfView(90.0)));
    EXPECT_EQ(revisions(pending), (std::array<std::uint64_t, 6>{0, 2, 0, 2, 2, 2}));
    // A change record still comes back although the settings did not move, because the canvas is
    // asked for again.
    const auto change = pending.changeRecord(false, pendingBefore);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->revision, 2u);
    EXPECT_TRUE(change->canvasChanged);
    EXPECT_FALSE(change->pluginSettingsChanged);
}

TEST(RenderControlProtocol, AnOlderResolutionRecordsButDoesNotSettle)
{
    RenderControlResolver r;
    r.setDataContext(qualityContext());
    r.applyUserOverrides(fieldOfView(90.0));  // revision 1
    r.applyUserOverrides(fieldOfView(100.0)); // revision 2, before 1 is answered

    // Report 1 is older than the latest request (2). It records fov 90 as applied and moves
    // canvasApplied to 1, but the canvas stays pending and the call returns false.
    EXPECT_FALSE(r.applyResolution(report(1, fieldOfView(90.0), true, true)));
    EXPECT_EQ(r.appliedOverrides().fieldOfView, RenderControlOptionalDouble(90.0));
    EXPECT_EQ(r.canvasAppliedRevision(), 1u);
    EXPECT_TRUE(r.canvasPending());

    // The next change asks for the canvas again although its settings stay.
    const RenderControlEffectiveSettings before = r.effectiveSettings();
    // Revision 3 carries the same fov 100 as revision 2, so the settings do not change and the
    // return is false.
    EXPECT_FALSE(r.applyUserOverrides(fieldOfView(100.0))); // revision 3
    const auto change = r.changeRecord(false, before);
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->canvasChanged);

    // A failure reported for revision 2 neither settles nor rolls back what revision 3 asks for.
    EXPECT_FALSE(r.applyResolution(report(2, fieldOfView(100.0), false, true)));
    EXPECT_EQ(r.runtimeState().userOverrides.fieldOfView, RenderControlOptionalDouble(100.0));
    EXPECT_TRUE(r.canvasPending());

    // Only the report for the latest revision settles the domains, and all six counters then read
    // 3.
    EXPECT_FALSE(r.applyResolution(report(3, fieldOfView(100.0), true, true)));
    EXPECT_FALSE(r.canvasPending());
    EXPECT_EQ(revisions(r), (std::array<std::uint64_t, 6>{3, 3, 3, 3, 3, 3}));
}

TEST(RenderControlProtocol, AFailedDomainRollsBackToWhatWasConfirmed)
{
    RenderControlResolver r = settledResolver(overrides(90.0, 2000));
    r.applyUserOverrides(overrides(100.0, 3000)); // revision 2: both domains pending
    ASSERT_TRUE(r.canvasPending() && r.pluginSettingsPending());

    // The canvas refused; the plug-in settings went in.
    const auto failed = report(2, overrides(100.0, 3000), false, true);
    // Returns true because the user overrides change: the canvas part falls back to the confirmed
    // fov 90 while the accepted quality 3000 stays, giving overrides(90, 3000).
    EXPECT_TRUE(r.applyResolution(failed));
    EXPECT_EQ(r.runtimeState().userOverrides, overrides(90.0, 3000));
    EXPECT_EQ(r.effectiveSettings().canvas.fieldOfView, 90.0);
    EXPECT_EQ(r.effectiveSettings().pluginSettings.at("quality"), doubleValue(3000));
    EXPECT_FALSE(r.canvasPending() || r.pluginSettingsPending());
    // A rollback issues no new revision; both domains settle at 2.
    EXPECT_EQ(r.runtimeState().revision, 2u);

    const RenderControlRuntimeState afterFirst = r.runtimeState();
    const auto revisionsAfterFirst = revisions(r);
    // Replaying the same report does nothing: it returns false, and the state and counters stay
    // untouched.
    EXPECT_FALSE(r.applyResolution(failed));
    EXPECT_EQ(r.runtimeState(), afterFirst);
    EXPECT_EQ(revisions(r), revisionsAfterFirst);

    // The plug-in settings fail the same way.
    r.applyUserOverrides(overrides(90.0, 4000)); // revision 3
    // A plug-in failure at revision 3 restores quality 3000, the value confirmed at revision 2,
    // while fov 90 stays.
    EXPECT_TRUE(r.applyResolution(report(3, overrides(90.0, 4000), true, false)));
    EXPECT_EQ(r.runtimeState().userOverrides, overrides(90.0, 3000));
}

TEST(RenderControlProtocol, ResolutionsForRevisionZeroOrTheFutureAreIgnored)
{
    RenderControlResolver r;
    r.setDataContext(qualityContext());
    r.applyUserOverrides(fieldOfView(90.0));
    const RenderControlRuntimeState state = r.runtimeState();
    const auto before = revisions(r);
    const RenderControlUserOverrides applied = r.appliedOverrides();
    // Only revision 1 has been issued, so 0 and the not-yet-issued 2 both fall outside what a
    // report may answer, and state, counters and applied overrides must all stay identical.
    for (std::uint64_t revision : {0u, 2u}) {
        SCOPED_TRACE(revision);
        EXPECT_FALSE(r.applyResolution(report(revision, fieldOfView(50.0), false, false)));
        EXPECT_EQ(r.runtimeState(), state);
        EXPECT_EQ(revisions(r), before);
        EXPECT_EQ(r.appliedOverrides(), applied);
    }
}

TEST(RenderControlProtocol, ANewDataContextKeepsTheOverridesItAccepts)
{
    RenderControlResolver r = settledResolver(overrides(90.0, 4000));
    RenderControlUserOverrides withBudget = overrides(90.0, 4000);
    withBudget.pluginSettings["budget"] = uintValue(50);
    r.applyUserOverrides(withBudget); // revision 2, plug-in settings pending
    // Asking again makes the plug-in domain wait on revision 3 rather than 2.
    r.applyUserOverrides(withBudget); // revision 3, asked again
    ASSERT_TRUE(r.pluginSettingsPending());

    // No "budget" any more, and "quality" now ends at 2000.
    RenderControlDataContext next = contextWith({descriptor("quality", doubleValue(500), doubleValue(0), doubleValue(2000))});
    next.preferredDriverMode = RenderControlOptionalDriverMode(RenderControlDriverModeFirst);
    // Returns true because the effective settings change, but a new data context alone issues no
    // revision, which stays at 3.
    EXPECT_TRUE(r.setDataContext(next));
    EXPECT_EQ(r.runtimeState().revision, 3u);
    EXPECT_TRUE(r.runtimeState().hasDataContext);
    EXPECT_EQ(r.runtimeState().dataContext, next);
    // The stored overrides are checked again: budget has no descriptor any more and is dropped,
    // and quality 4000 clamps to the new maximum of 2000.
    EXPECT_EQ(r.runtimeState().userOverrides, overrides(90.0, 2000));
    // With no rendering-mode override, the new context's preferred mode becomes the effective one;
    // 1.2f is the culling default.
    EXPECT_EQ(r.effectiveSettings().canvas, (RenderControlCanvasSettings{90.0, 1.2f, RenderControlDriverModeFirst}));
    EXPECT_EQ(r.effectiveSettings().pluginSettings, (TarsilonSettingValueMap{{"quality", doubleValue(2000)}}));

    // The settled canvas settles at revision 3 on the new overrides; the pending plug-in domain keeps
    // waiting, with what was confirmed re-checked against the new descriptors.
    EXPECT_EQ(revisions(r), (std::array<std::uint64_t, 6>{3, 3, 3, 1, 3, 1}));
    // The confirmed overrides are checked again as well, so the confirmed quality of 4000 also
    // becomes 2000.
    EXPECT_EQ(r.appliedOverrides(), overrides(90.0, 2000));

    // Pending or not, a failure now falls back to what was confirmed.
    EXPECT_FALSE(r.applyResolution(report(3, withBudget, true, false)));
    EXPECT_FALSE(r.pluginSettingsPending());
    EXPECT_EQ(r.runtimeState().userOverrides, overrides(90.0, 2000));
}

TEST(RenderControlProtocol, ResetDropsEveryOverride)
{
    RenderControlResolver r = settledResolver(overrides(90.0, 4000));
    const RenderControlEffectiveSettings before = r.effectiveSettings();
    // Reset issues revision 2 and clears every override, so the effective settings fall back to
    // the baseline.
    EXPECT_TRUE(r.resetUserOverrides());
    EXPECT_EQ(r.runtimeState().revision, 2u);
    EXPECT_EQ(r.runtimeState().userOverrides, RenderControlUserOverrides());
    EXPECT_EQ(r.effectiveSettings(), r.runtimeState().baselineSettings);
    const auto change = r.changeRecord(true, before);
    ASSERT_TRUE(change);
    // Both domains held overrides before the reset, so both are flagged.
    EXPECT_TRUE(change->canvasChanged && change->pluginSettingsChanged);
}

} // namespace
