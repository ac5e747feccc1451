// The organisation root listing of 5 pages × 1000 data sets from the loopback cloud server (request to
// result), and the GUI-thread work of one page: JSON decode, data-set records, de-duplication and the
// published filter. Target: one page of 1000 data sets in at most 50 ms.
#include "LoopbackCloudServer.h"
#include "ResourceCenterVespiraGatewayAdapter.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "TestCertificateAuthority.h"
#include "VespiraGatewayJson.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace ResourceCenterVespira;
using tarsilon::test::LoopbackCloudServer;

namespace {

// Five pages of 1000 give 5000 data sets served in all.
constexpr int kPages = 5;
constexpr int kPageSize = 1000;

// Points HOME and the XDG folders at a temporary directory before the application object exists;
// the lambda runs once. The static home is constructed first, so it is destroyed last, after the
// application.
QCoreApplication& app()
{
    static QTemporaryDir home;
    static const bool env = [] {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
        return true;
    }();
    (void)env;
    static int argc = 1;
    static char name[] = "VespiraListingBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// One data set in ten is a splat candidate with a detail; the rest carry other result types.
QJsonObject dataSet(int i)
{
    const QString id = QStringLiteral("ds-%1").arg(i);
    // When i % 3 is non-zero, siteId is "0"; otherwise it is i % 40 as text. For example, i = 30
    // gives "30" and i = 31 gives "0".
    QJsonObject record{{"dataSetId", id},
                       {"name", QStringLiteral("Survey %1").arg(i)},
                       {"siteId", i % 3 ? QJsonValue("0") : QJsonValue(QString::number(i % 40))},
                       {"status", "06"},
                       {"operationDate", "2024-05-01T10:00:00+08:00"},
                       {"description", "Flight over the quarry, north face"}};
    // Every tenth data set gets calculate type 210 and a detail holding one package of type 210
    // with a single file.
    if (i % 10 == 0) {
        record.insert("calculateTypes", QJsonArray{"210"});
        const QJsonObject file{{"fid", "f-" + id}, {"name", id + ".ply"}, {"type", "03"}, {"fileType", "01"}, {"size", 1000}};
        record.insert("detail", QJsonObject{{"dataPackages", QJsonArray{QJsonObject{
                                                                 {"id", "p-" + id}, {"type", "210"}, {"status", "06"},
                                                                 {"dataFiles", QJsonArray{file}}}}}});
    } else {
        // The other data sets get two packages; one gives its size as a number and the other as a
        // string.
        record.insert("dataPackages", QJsonArray{QJsonObject{{"dataPackageId", "o-" + id}, {"type", "205"},
                                                             {"status", "06"}, {"size", 4096}},
                                                 QJsonObject{{"dataPackageId", "l-" + id}, {"type", "201"},
                                                             {"status", "06"}, {"size", "8192"}}});
    }
    return record;
}

// Page p holds data sets p × 1000 through p × 1000 + 999 (for example, page 2 holds
// ds-2000..ds-2999) with the detail stripped, and it announces a total of 5000.
QByteArray pageBody(int page)
{
    QJsonArray records;
    for (int i = 0; i < kPageSize; ++i) {
        QJsonObject r = dataSet(page * kPageSize + i);
        r.remove("detail");
        records.append(r);
    }
    return QJsonDocument(QJsonObject{{"code", "SUCCESS"},
                                     {"data", QJsonObject{{"records", records}, {"total", kPages * kPageSize}}}})
        .toJson(QJsonDocument::Compact);
}

// What the GUI thread does with one page of the root listing.
int applyPage(const QByteArray& body, QSet<QString>& seen, QList<Entry>& collected)
{
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    const QJsonArray records = replyRecords(root);
    EntryQuery query;
    query.operationId = "bench";
    // Returns the number of entries parsed, including any already seen; only unseen entryIds reach
    // the collected list, and seen persists across pages.
    const QList<Entry> parsed = parseDataSetEntries(records, query, QString(), true);
    for (const Entry& e : parsed) {
        if (!seen.contains(e.entryId)) {
            seen.insert(e.entryId);
            collected.append(e);
        }
    }
    return parsed.size();
}

void BM_ParseAndApplyOnePage(benchmark::State& state)
{
    app();
    // The page body is built once, outside the timing.
    const QByteArray body = pageBody(0);
    for (auto _ : state) {
        // A fresh set and list per iteration, so de-duplication starts empty each time.
        QSet<QString> seen;
        QList<Entry> collected;
        benchmark::DoNotOptimize(applyPage(body, seen, collected));
        benchmark::DoNotOptimize(ResourceCenterVespiraGatewayAdapter::filterPublishedEntries(EntryQuery(), collected));
    }
}
BENCHMARK(BM_ParseAndApplyOnePage)->Unit(benchmark::kMillisecond);

void BM_RootListingOverLoopback(benchmark::State& state)
{
    app();
    // The test authority is trusted before any TLS connection to the loopback server.
    tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
    LoopbackCloudServer server;
    QString error;
    if (!server.start(&error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    server.setAccount("bench", "bench-password");
    QJsonArray dataSets;
    // The server gets all 5000 data sets, including the detail that pageBody strips.
    for (int i = 0; i < kPages * kPageSize; ++i)
        dataSets.append(dataSet(i));
    server.serveOrganization(QJsonObject{{"dataSets", dataSets}});

    ResourceCenterVespiraSessionAdapter session;
    session.setServiceEndpoint(China, server.apiBaseUrl(), false);
    bool signedIn = false;
    // The flag is set only when the login result has status 2.
    QObject::connect(&session, &AccountSessionPort::loginFinished,
                     [&](const LoginResult& r) { signedIn = r.status == 2; });
    session.requestPasswordLogin("bench", "bench-password", {});
    QElapsedTimer wait;
    wait.start();
    // Waits up to 20 s for sign-in; the benchmark is skipped if it has not completed by then.
    while (!signedIn && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!signedIn) {
        state.SkipWithError("sign-in failed");
        return;
    }
    ResourceCenterVespiraGatewayAdapter gateway(&session);
    int published = 0;
    for (auto _ : state) {
        bool done = false;
        // A new connection per iteration, removed after completion, so an earlier iteration's
        // lambda never sets this iteration's flag.
        QMetaObject::Connection c = QObject::connect(&gateway, &VespiraGateway::entriesQueryFinished,
                                                     [&](const EntryQueryResult& r) {
                                                         done = true;
                                                         // Records the entry count when the status is 2 and
                                                         // -1 otherwise; only the last iteration's value is
                                                         // reported.
                                                         published = r.status == 2 ? r.entries.size() : -1;
                                                     });
        EntryQuery query;
        query.operationId = "bench-root";
        gateway.queryEntries(query);
        // This wait has no timeout; it ends only when the query-finished signal arrives.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(c);
    }
    // The GUI thread's share: the same five pages decoded and applied once more, timed alone.
    QList<QByteArray> bodies;
    // The bodies are built before the timer starts, so only decode and apply are measured.
    for (int p = 0; p < kPages; ++p)
        bodies.append(pageBody(p));
    QElapsedTimer parse;
    parse.start();
    QSet<QString> seen;
    QList<Entry> collected;
    for (const QByteArray& body : bodies)
        applyPage(body, seen, collected);
    const double parseMs = parse.nsecsElapsed() / 1e6;
    state.counters["published"] = published;
    state.counters["gui_parse_ms_5_pages"] = parseMs;
}
// Three iterations at wall-clock time, because the work happens in the event loop and over the
// network rather than on this thread's CPU alone.
BENCHMARK(BM_RootListingOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
