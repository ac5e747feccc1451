/*
 * Test helpers for the completion tests. `result` builds a valid backend result from
 * "stage:status" texts and keeps its summary counts. `packageIn` lays out a package folder holding
 * the shipped 1.0.0 manifest and a one-line backend script. `wizard` constructs a wizard over a
 * manifest path. Tests call `packageIn` first, pass its returned path to `wizard`, and use
 * `result` to seed the wizard's operation result.
 */
#include "CompletionFixture.h"

#include "WizardFixture.h"

#include <QDir>
#include <QFile>

namespace completionfixture {

BackendOperationResult result(const QString& status, const QStringList& actions)
{
    BackendOperationResult out;
    out.valid = true;
    out.schemaVersion = 1;
    out.status = status;
    for (const QString& text : actions) {
        BackendOperationAction action;
        // Only the first field becomes the stage. Only the second becomes the status, so "a:b:c"
        // gives stage "a" and status "b", and a text without a colon gives an empty status.
        action.stage = text.section(QLatin1Char(':'), 0, 0);
        action.status = text.section(QLatin1Char(':'), 1, 1);
        action.kind = QStringLiteral("step");
        out.actions.append(action);
        // A status adds to a summary field only when it equals one of these four words exactly.
        // "warning" or an empty status is kept on the action but counted nowhere.
        out.summary.completed += action.status == QLatin1String("completed") ? 1 : 0;
        out.summary.failed += action.status == QLatin1String("failed") ? 1 : 0;
        out.summary.skipped += action.status == QLatin1String("skipped") ? 1 : 0;
        out.summary.cancelled += action.status == QLatin1String("cancelled") ? 1 : 0;
    }
    return out;
}

QString packageIn(const QString& folder)
{
    const QString package = QDir(folder).filePath(QStringLiteral("package"));
    const QString manifest = wizardfixture::writeManifest(package, wizardfixture::shippedManifest(QStringLiteral("1.0.0")));
    QDir().mkpath(package + QStringLiteral("/backend"));
    QFile backend(package + QStringLiteral("/backend/Tarsilon_BackendSetup"));
    // The file only has to exist for the wizard to find a backend; its single shebang line is its
    // whole content.
    if (backend.open(QIODevice::WriteOnly))
        backend.write("#!/bin/sh\n");
    return manifest;
}

std::unique_ptr<InstallerWizard> wizard(const QString& manifestPath)
{
    // The argument list holds only the program name, as a start without command-line arguments
    // would pass it.
    return std::make_unique<InstallerWizard>(manifestPath, nullptr, QStringList{QStringLiteral("TarsilonSetup")});
}

} // namespace completionfixture
