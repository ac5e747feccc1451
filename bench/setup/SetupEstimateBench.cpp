// One refresh of the wizard's disk-space estimate (file list, content sizes, volume probes, size column,
// space lines and messages) on an install file list of 5,000 entries: with the parsed list kept, and with
// the list's time stamp moved before every refresh so that it is read again. Target: at most 16 ms per
// refresh with the kept parse on the GUI thread.
#include <TarsilonSetup/InstallerWizard.h>

#include <UxWidgets/UxApplication.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

// Entries in the generated install file list; paths spread over 97 part folders by i % 97, so
// entry 200 lands in Modules/Part6/file200.bin.
constexpr int kFiles = 5000;

// Shared by both benchmarks through fixture(), so the wizard and whatever its file list cache
// holds carry over from the first benchmark into the second.
struct Fixture
{
    QTemporaryDir root;
    QString package;
    std::unique_ptr<InstallerWizard> wizard;

    // The environment is redirected first and the wizard is made last, so anything read from those
    // variables while the wizard is built points into the temporary root.
    Fixture()
    {
        // Per-user and machine folders of this run only.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TARSILON_MACHINE_ROOT"})
            qputenv(name, QFile::encodeName(root.filePath(QString::fromLatin1(name))));
        package = root.filePath(QStringLiteral("package"));
        QDir().mkpath(package);
        // An unreadable manifest parses to an empty object, so the copy written below would then
        // carry only product.version.
        QFile in(QStringLiteral(TARSILON_SETUP_MANIFEST));
        in.open(QIODevice::ReadOnly);
        QJsonObject manifest = QJsonDocument::fromJson(in.readAll()).object();
        QJsonObject product = manifest.value(QStringLiteral("product")).toObject();
        // Set to 2.0.0 to agree with the product version written into the file list below.
        product.insert(QStringLiteral("version"), QStringLiteral("2.0.0"));
        manifest.insert(QStringLiteral("product"), product);
        QFile out(QDir(package).filePath(QStringLiteral("installer_manifest.json")));
        out.open(QIODevice::WriteOnly);
        out.write(QJsonDocument(manifest).toJson());
        out.close();

        // Owners cycle with i % 6 and half the slots are core, so of 5,000 entries 2,501 belong to
        // core and 833 to each other component.
        const char* owners[] = {"core", "core", "core", "vespira", "contextmenu", "desktopicon"};
        QJsonArray files;
        // Sizes run from 4,096 to 9,095 bytes, 32,977,500 in all.
        for (int i = 0; i < kFiles; ++i)
            files.append(QJsonObject{{"path", QStringLiteral("Modules/Part%1/file%2.bin").arg(i % 97).arg(i)},
                                     {"category", "program"},
                                     {"verification", "contentHash"},
                                     {"components", QJsonArray{QString::fromLatin1(owners[i % 6])}},
                                     {"size", 4096 + i},
                                     {"sha256", QString(64, QLatin1Char('a'))}});
        QFile list(QDir(package).filePath(QStringLiteral("install_file_manifest.json")));
        list.open(QIODevice::WriteOnly);
        // Written without indentation or line breaks.
        list.write(QJsonDocument(QJsonObject{{"schemaVersion", 1},
                                             {"kind", "TarsilonInstallFileManifest"},
                                             {"hashAlgorithm", "SHA256"},
                                             {"deliveryModelSchemaVersion", 1},
                                             {"product", QJsonObject{{"productKey", "Tarsilon"}, {"version", "2.0.0"}}},
                                             {"files", files}})
                       .toJson(QJsonDocument::Compact));
        list.close();
        // Ux is initialised only once, after fixture() has made the QApplication.
        if (!UxApplication::isInitialized())
            UxApplication::init();
        wizard = std::make_unique<InstallerWizard>(QDir(package).filePath(QStringLiteral("installer_manifest.json")),
                                                   nullptr, QStringList{});
    }

    // A new modification time on the list: the next refresh reads it again.
    void touchList(long step)
    {
        const QByteArray path = QFile::encodeName(QDir(package).filePath(QStringLiteral("install_file_manifest.json")));
        struct timespec times[2];
        // Access and modification time both become 1,000,000 + step seconds, so step 1 gives
        // 1,000,001 and each later step a time different from the last.
        times[0].tv_sec = 1000000 + step;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        ::utimensat(AT_FDCWD, path.constData(), times, 0);
    }
};

Fixture& fixture()
{
    static int argc = 1;
    static char name[] = "SetupEstimateBench";
    static char* argv[] = {name, nullptr};
    // The application is made once, before the Fixture, on the offscreen platform; argc and argv
    // are static because QApplication keeps referring to them.
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    Q_UNUSED(app);
    // Built on the first call only; the second benchmark gets the wizard the first one used.
    static Fixture instance;
    return instance;
}

void BM_EstimateRefreshKeptParse(benchmark::State& state)
{
    Fixture& f = fixture();
    // An untimed refresh first, so the list is parsed before the loop and parsesBefore is taken
    // after it; the parses counter then reads 0 when every timed refresh uses the kept parse.
    f.wizard->refreshDiskSpaceEstimate();
    const int parsesBefore = f.wizard->fileListCache().parseCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.wizard->refreshDiskSpaceEstimate());
    // A total over all timed iterations, not a rate.
    state.counters["parses"] = f.wizard->fileListCache().parseCount() - parsesBefore;
    state.counters["sizesKnown"] = f.wizard->contentSizesKnown();
}
BENCHMARK(BM_EstimateRefreshKeptParse)->Unit(benchmark::kMillisecond);

void BM_EstimateRefreshParseEveryTime(benchmark::State& state)
{
    Fixture& f = fixture();
    long step = 0;
    const int parsesBefore = f.wizard->fileListCache().parseCount();
    for (auto _ : state) {
        // The touch runs inside the timed loop, so its system call counts in each refresh's time;
        // ++step gives every iteration a new time stamp.
        f.touchList(++step);
        benchmark::DoNotOptimize(f.wizard->refreshDiskSpaceEstimate());
    }
    state.counters["parses"] = f.wizard->fileListCache().parseCount() - parsesBefore;
    state.counters["sizesKnown"] = f.wizard->contentSizesKnown();
}
BENCHMARK(BM_EstimateRefreshParseEveryTime)->Unit(benchmark::kMillisecond);

} // namespace
