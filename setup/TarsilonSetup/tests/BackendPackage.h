#pragma once

#include <TarsilonSetup/BackendRequest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A small setup package for the backend stand-in: the fixture manifest, its payload, the install file list
// and the stand-in itself, as the setup wizard finds them beside it.
namespace backendpackage {

struct PayloadFile
{
    QString path;
    QByteArray content;
    QString component;
};

// The fixture product's payload, and one of the shipped product (its components "core" and "vespira" and the
// task "contextmenu").
const QList<PayloadFile>& payload();
const QList<PayloadFile>& shippedPayload();

// "<run's temporary root>/package": installer_manifest.json (tests/fixtures), install_file_manifest.json
// of the same product, version and delivery model, payload/ and backend/Tarsilon_BackendSetup copied from
// `backendExecutable`. Its path.
QString make(const QString& backendExecutable);
// The same for the shipped manifest (package/installer_manifest.json) with `version`, in
// "<run's temporary root>/package-<version>": a package the setup wizard runs through its pages.
QString makeShipped(const QString& backendExecutable, const QString& version);

// The session files of a run in `session` (backend log "backend.log").
BackendRunFiles filesIn(const QString& session);

// Writes "backend_request.inf" into the session and returns the request for `operation` of `components`
// and `tasks` into `installDir` (passed with trailing blanks, as typed).
BackendSetupRequest installRequest(InstallerOperation operation, const QStringList& components,
                                   const QStringList& tasks, const QString& session, const QString& installDir);

} // namespace backendpackage
