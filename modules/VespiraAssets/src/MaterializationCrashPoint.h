#pragma once

#include <QString>

// Test-only crash points of the materialisation run. When the environment variable
// TARSILON_TEST_CRASH_POINT names a step, the process kills itself with SIGKILL on reaching it, so
// tests can show that the next run finishes or rolls back whatever was left. Inert unless set; the
// variable is read here only (once per process). Steps: "after-extraction", "after-publication-record",
// "after-move-<n>" (the n-th publication move, from 1), "after-ready-write", "before-archive-delete";
// of the deletion journal and replacement: "replacement-after-journal-write",
// "replacement-after-takeover-move", "replacement-after-takeover-mark", "backup-delete-midway"; of the
// Download Center's deletion: "deletion-after-takeover-move" (the result folder moved into ".deleting"); of a
// download: "download-transfer-midway" (half the file written), "download-after-verify" (size and MD5
// checked) and "download-after-commit" (the manifest of the complete folder stored, nothing published).
namespace VespiraMaterialization {

void crashPoint(const QString& step);
// True when the switch names `step` (for steps that prepare their half-done state first).
bool crashPointArmed(const QString& step);

} // namespace VespiraMaterialization
