// TarsilonSetupPackBuilder: builds or verifies a setup package.
//   build  --bin DIR --setup FILE --backend FILE --manifest FILE --icon SVG --stub FILE --version X.Y.Z
//          --output FILE [--staging DIR] [--no-strip]
//   verify FILE      exit 0 when the trailer is valid and the payload's digest matches, else 2
#include <TarsilonSetupPack/PackageBuilder.h>
#include <TarsilonSetupPack/PackageTrailer.h>
#include <os/FileNames.h>
#include <os/QtRuntimeFolder.h>

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>

using namespace tarsilon::setuppack;

int main(int argc, char* argv[])
{
    // Before Qt takes the command line: file names keep the bytes they came with.
    tarsilon::os::FileNames::installCodec();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without XDG_RUNTIME_DIR, Qt would leave "runtime-<user>" in the temporary folder: a private folder
    // serves the run instead, as in the setup program.
    tarsilon::os::QtRuntimeFolder runtime;
    if (const QString missing = runtime.missingText(); !missing.isEmpty()) {
        std::fprintf(stderr, "TarsilonSetupPackBuilder: %s\n", qPrintable(missing));
        return 1;
    }
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("verify")) {
        const PackageCheck check = verifyPackage(arguments.at(2));
        std::printf("%s: %s\n", qPrintable(arguments.at(2)), qPrintable(packageCheckText(check)));
        return check == PackageCheck::Valid ? 0 : 2;
    }
    if (arguments.size() < 2 || arguments.at(1) != QLatin1String("build")) {
        std::fprintf(stderr, "usage: TarsilonSetupPackBuilder build --bin DIR ... | verify FILE\n");
        return 1;
    }
    PackageBuildOptions options;
    const auto value = [&](const QString& name) {
        const int at = arguments.indexOf(name);
        return at > 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    options.binDirectory = value(QStringLiteral("--bin"));
    options.setupProgram = value(QStringLiteral("--setup"));
    options.setupBackend = value(QStringLiteral("--backend"));
    options.manifestTemplate = value(QStringLiteral("--manifest"));
    options.iconSource = value(QStringLiteral("--icon"));
    options.stub = value(QStringLiteral("--stub"));
    options.version = value(QStringLiteral("--version"));
    options.output = value(QStringLiteral("--output"));
    options.stagingDirectory = value(QStringLiteral("--staging"));
    if (options.stagingDirectory.isEmpty())
        options.stagingDirectory = options.output + QStringLiteral(".staging");
    options.strip = !arguments.contains(QStringLiteral("--no-strip"));

    QElapsedTimer timer;
    timer.start();
    PackageBuildReport report;
    QString error;
    if (!buildSetupPackage(options, &report, &error)) {
        std::fprintf(stderr, "TarsilonSetupPackBuilder: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s: %d payload files, %.1f MB staged, %.1f MB package, %.2f s\n", qPrintable(options.output), report.files,
                report.stagedBytes / 1e6, report.packageBytes / 1e6, timer.elapsed() / 1000.0);
    return 0;
}
