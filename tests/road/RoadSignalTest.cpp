// Signals during a large open in the real host: the viewer (with a probe module that reports the open's
// progress) opens a generated tileset of about 300,000 tiles, every one with content, from its command
// line, and gets SIGTERM, SIGINT or SIGHUP at several moments of the open: as its documents start to be
// read, halfway through and at the end of that reading, as the load starts (selection, profile, the tile
// tree) and while it streams. Each time it must end as it does without a model: exit code 0 and the
// session's end record in the application log, within a bounded time. A signal during the viewer's
// start ends it the same way before the open begins.
#include "GlbWriter.h"
#include "HostApplication.h"
#include "SessionLog.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

namespace {

// Appends a tile and, below `levels`, its eight children (the octants of its box) to `out`.
void appendTile(QByteArray& out, int levels, double x, double y, double z, double half, double error)
{
    const QByteArray h = QByteArray::number(half, 'g', 7);
    out += "{\"boundingVolume\":{\"box\":[" + QByteArray::number(x, 'g', 9) + ',' + QByteArray::number(y, 'g', 9) + ','
         + QByteArray::number(z, 'g', 9) + ',' + h + ",0,0,0," + h + ",0,0,0," + h + "]},\"geometricError\":"
         + QByteArray::number(levels > 0 ? error : 0.0, 'g', 7) + ",\"refine\":\"REPLACE\",\"content\":{\"uri\":\"p.glb\"}";
    if (levels > 0) {
        out += ",\"children\":[";
        for (int i = 0; i < 8; ++i) {
            if (i)
                out += ',';
            const double q = half / 2;
            appendTile(out, levels - 1, x + (i & 1 ? q : -q), y + (i & 2 ? q : -q), z + (i & 4 ? q : -q), q, error / 2);
        }
        out += ']';
    }
    out += '}';
}

// A tileset of 1 + 8 + ... + 8^6 = 299,593 tiles (about 40 MB of JSON), each drawing one small payload.
QString makeTileset(const QDir& dir)
{
    const radiance::GaussianSplatArrays splats = glbwriter::makeSampleSplats(64, 0);
    double low = 1e30, high = -1e30;
    for (float p : splats.positions)
        low = std::min(low, double(p)), high = std::max(high, double(p));
    const glbwriter::Bytes glb = glbwriter::writeRatifiedGlb(splats);
    if (!tarsilon::test::writeFile(dir.filePath("p.glb"), QByteArray(reinterpret_cast<const char*>(glb.data()), int(glb.size()))))
        return {};
    QByteArray document = "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":64,\"root\":";
    document.reserve(48 << 20);
    const double centre = (low + high) / 2, half = (high - low) / 2 + 0.1;
    appendTile(document, 6, centre, centre, centre, half, 32);
    document += '}';
    const QString path = dir.filePath("tileset.json");
    return tarsilon::test::writeFile(path, document) ? path : QString();
}

// What the test saw of the open when it sent the signal, and how the viewer ended.
struct Moment
{
    QStringList progress;   // the probe's progress texts so far, in order
    qint64 sinceFirst = 0;  // ms since the first progress record
};

struct Ending
{
    bool signalled = false;
    QString phase;          // the last progress text when the signal went, or the open's end record
    qint64 signalAtMs = -1; // since the first progress record
    qint64 exitMs = -1;     // from the signal to the process's end
    bool normalExit = false;
    int exitCode = -1;
    bool endRecord = false;
    qint64 firstLoadingMs = -1; // from the first progress record to the first one past the reading
    qint64 streamingMs = -1;    // ... to the first one of the streaming stage
};

const QString kReading = QStringLiteral("Preparing data...");
const QString kStreaming = QStringLiteral("Loading view details...");

class RoadSignals : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_ready = tarsilon::test::prepareHostApplication(QDir(s_dir->path()),
                                                         TARSILON_TEST_BIN_DIR "/road-fixtures/libRoadSignalProbe.so",
                                                         "RoadSignalProbe");
        s_tileset = makeTileset(QDir(tarsilon::test::freshDir("road-signal-tileset")));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            TARSILON_SKIP_OR_FAIL("runs only on an X server of its own (tests/support/run-on-display.sh)");
        ASSERT_TRUE(s_ready);
        ASSERT_FALSE(s_tileset.isEmpty());
    }

    // Starts the viewer on the tileset and sends `signo` once `when` holds for what the probe reported
    // (or once the open has ended); then waits for the viewer's end.
    static Ending run(int signo, const std::function<bool(const Moment&)>& when)
    {
        const QString reportFile = QDir(s_dir->path()).filePath(QString("report-%1").arg(++s_runs));
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARSILON_TEST_SIGNAL_REPORT", reportFile);
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(QDir(s_dir->path()).filePath("Tarsilon"), {s_tileset});
        Ending ending;
        if (!host.waitForStarted(10000))
            return ending;
        const qint64 pid = host.processId();
        QElapsedTimer started, sinceFirst;
        started.start();
        Moment moment;
        while (host.state() == QProcess::Running && started.elapsed() < kOpenBoundMs) {
            const QList<QByteArray> lines = tarsilon::test::readFile(reportFile).split('\n');
            bool ended = false;
            moment.progress.clear();
            for (const QByteArray& line : lines) {
                const QString record = QString::fromUtf8(line);
                if (record.startsWith("progress\t"))
                    moment.progress << record.section('\t', 2);
                else if (!record.isEmpty())
                    ended = true, ending.phase = record;
            }
            if (!moment.progress.isEmpty() && !sinceFirst.isValid())
                sinceFirst.start();
            moment.sinceFirst = sinceFirst.isValid() ? sinceFirst.elapsed() : 0;
            if (ending.firstLoadingMs < 0 && std::any_of(moment.progress.begin(), moment.progress.end(),
                                                         [](const QString& t) { return t != kReading; }))
                ending.firstLoadingMs = moment.sinceFirst;
            if (ending.streamingMs < 0 && moment.progress.contains(kStreaming))
                ending.streamingMs = moment.sinceFirst;
            if (ended || (!moment.progress.isEmpty() && when(moment))) {
                if (!ended)
                    ending.phase = moment.progress.last();
                ending.signalAtMs = moment.sinceFirst;
                ending.signalled = ::kill(pid_t(pid), signo) == 0;
                break;
            }
            tarsilon::test::spin(10);
        }
        QElapsedTimer exit;
        exit.start();
        if (!host.waitForFinished(kShutdownBoundMs)) {
            ADD_FAILURE() << "the viewer did not end within " << kShutdownBoundMs << " ms of the signal";
            host.kill();
            host.waitForFinished(10000);
        }
        ending.exitMs = exit.elapsed();
        ending.normalExit = host.exitStatus() == QProcess::NormalExit;
        ending.exitCode = host.exitCode();
        ending.endRecord = tarsilon::test::sessionEnded(pid);
        return ending;
    }

    static constexpr int kOpenBoundMs = 240000;
    static constexpr int kShutdownBoundMs = 60000;
    static QTemporaryDir* s_dir;
    static bool s_ready;
    static QString s_tileset;
    static int s_runs;
};

QTemporaryDir* RoadSignals::s_dir = nullptr;
bool RoadSignals::s_ready = false;
QString RoadSignals::s_tileset;
int RoadSignals::s_runs = 0;

const char* signalName(int signo)
{
    return signo == SIGTERM ? "SIGTERM" : signo == SIGINT ? "SIGINT" : "SIGHUP";
}

TEST_F(RoadSignals, ASignalAtAnyMomentOfALargeOpenEndsTheViewerCleanly)
{
    const auto check = [](const char* label, int signo, const Ending& e) {
        SCOPED_TRACE(label);
        std::printf("road: %s %s (at %lld ms, \"%s\"): exit %s %d after %lld ms, session end record %s\n",
                    signalName(signo), label, static_cast<long long>(e.signalAtMs), qPrintable(e.phase),
                    e.normalExit ? "code" : "by signal", e.exitCode, static_cast<long long>(e.exitMs),
                    e.endRecord ? "written" : "missing");
        EXPECT_TRUE(e.signalled) << "the open never reached the moment";
        EXPECT_TRUE(e.normalExit) << "the viewer crashed (signal " << e.exitCode << ")";
        EXPECT_EQ(e.exitCode, 0);
        EXPECT_TRUE(e.endRecord) << "no session end record";
    };
    // The first run goes as far as the streaming and times the reading; every run that gets past the
    // reading times it again, and the shortest time places the later moments.
    const Ending first = run(SIGTERM, [](const Moment& m) { return m.progress.contains(kStreaming); });
    check("while it streams (first run)", SIGTERM, first);
    qint64 readingMs = first.firstLoadingMs > 0 ? first.firstLoadingMs : 1000;
    std::printf("road: the 299,593-tile tileset's documents were read %lld ms after the first progress, the "
                "streaming began at %lld ms\n",
                static_cast<long long>(first.firstLoadingMs), static_cast<long long>(first.streamingMs));
    const auto past = [](const Moment& m) { return m.progress.last() != kReading; };
    const struct
    {
        const char* moment;
        int signo;
        std::function<bool(const Moment&)> when;
    } moments[] = {
        {"as the reading starts", SIGINT, [](const Moment&) { return true; }},
        {"early in the reading", SIGHUP, [&](const Moment& m) { return past(m) || m.sinceFirst >= 300; }},
        {"halfway through the reading", SIGTERM, [&](const Moment& m) { return past(m) || m.sinceFirst >= readingMs / 2; }},
        {"as the reading ends (selection and profile)", SIGINT,
         [&](const Moment& m) { return past(m) || m.sinceFirst >= readingMs * 9 / 10; }},
        {"as the load starts", SIGHUP, past},
        {"while it streams", SIGTERM,
         [](const Moment& m) { return m.progress.contains(kStreaming) && m.progress.size() > 4; }},
    };
    for (const auto& m : moments) {
        const Ending e = run(m.signo, m.when);
        check(m.moment, m.signo, e);
        if (e.firstLoadingMs > 0)
            readingMs = std::min(readingMs, e.firstLoadingMs);
    }
}

// SIGINT at each step of the viewer's start (TARSILON_TEST_SIGNAL_AT), launched with SIGINT ignored as a
// script's background job is: the viewer ends with exit code 0 and its end record, and the open of the
// command line's tileset never begins.
TEST_F(RoadSignals, ASignalDuringTheStartEndsTheViewerBeforeTheOpen)
{
    for (const char* stage : {"start", "application", "splash", "language", "modules", "window"}) {
        SCOPED_TRACE(stage);
        const QString reportFile = QDir(s_dir->path()).filePath(QString("report-%1").arg(++s_runs));
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARSILON_TEST_SIGNAL_REPORT", reportFile);
        env.insert("TARSILON_TEST_SIGNAL_AT", stage);
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start("/bin/sh", {"-c", "trap '' INT; exec \"$0\" \"$@\"", QDir(s_dir->path()).filePath("Tarsilon"), s_tileset});
        ASSERT_TRUE(host.waitForStarted(10000));
        const qint64 pid = host.processId();
        const auto openBegan = [&] { return !tarsilon::test::readFile(reportFile).isEmpty(); };
        const bool ended = tarsilon::test::waitUntil([&] { return host.state() == QProcess::NotRunning || openBegan(); },
                                                     kOpenBoundMs);
        const bool began = openBegan();
        std::printf("road: SIGINT at the start step \"%s\": %s\n", stage,
                    !ended ? "still running" : began ? "the open began" : "ended before the open");
        if (!ended || began) {
            ADD_FAILURE() << (began ? "the open began" : "the signal was lost: the viewer runs on");
            host.kill();
            host.waitForFinished(10000);
            continue;
        }
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0);
        EXPECT_TRUE(tarsilon::test::sessionEnded(pid)) << "no session end record";
    }
}

} // namespace
