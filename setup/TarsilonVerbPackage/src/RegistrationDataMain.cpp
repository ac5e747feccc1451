// Build step: TarsilonVerbRegistrationData <ContextMenuRuntime.ini> <ContextMenuInstall.config.json> <out dir>
// writes "tarsilon-open.desktop", the two service menus and "tarsilon-mime.xml" into <out dir>.
#include <TarsilonVerbPackage/RegistrationData.h>
#include <os/FileNames.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

using namespace tarsilon::verbpackage;

namespace {

// Prints the message on stderr behind the tool's name and returns 1, so each failure in main can
// end with `return failWith(...)` and the build step exits with code 1.
int failWith(const QString& message)
{
    std::fprintf(stderr, "TarsilonVerbRegistrationData: %s\n", qPrintable(message));
    return 1;
}

// Takes the whole file; false only when it cannot be opened, and then `bytes` is left untouched.
bool readAll(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

// QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed or short
// write (fewer bytes than bytes.size()) leaves any earlier output whole instead of truncated.
bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

int main(int argc, char* argv[])
{
    // Before Qt takes the command line: file names keep the bytes they came with.
    tarsilon::os::FileNames::installCodec();
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The program name plus three inputs: at(1) the runtime ini, at(2) the install config JSON,
    // at(3) the output folder.
    if (arguments.size() != 4)
        return failWith(QStringLiteral("usage: <runtime ini> <config json> <output folder>"));
    QByteArray runtimeText;
    QByteArray config;
    if (!readAll(arguments.at(1), &runtimeText) || !readAll(arguments.at(2), &config))
        return failWith(QStringLiteral("cannot read the inputs"));
    QList<RegistrationTarget> targets;
    QString error;
    if (!parseRegistrationTargets(config, &targets, &error))
        return failWith(error);
    const QDir out(arguments.at(3));
    // mkpath also succeeds when the folder already exists, so a rerun into the same folder is
    // accepted.
    if (!QDir().mkpath(out.path()))
        return failWith(QStringLiteral("cannot create ") + out.path());
    // The four files are written in this order and the chain stops at the first failure, so
    // earlier files may already be replaced when a later one fails; the desktop entry goes through
    // toText() and UTF-8, the other builders already return bytes.
    if (!writeAtomically(out.filePath(QLatin1String(kDesktopFileName)), buildDesktopEntry(runtimeText, targets).toText().toUtf8())
        || !writeAtomically(out.filePath(QLatin1String(kFileServiceMenuName)),
                            buildServiceMenu(runtimeText, targets, ServiceMenuKind::Files))
        || !writeAtomically(out.filePath(QLatin1String(kFolderServiceMenuName)),
                            buildServiceMenu(runtimeText, targets, ServiceMenuKind::Folders))
        || !writeAtomically(out.filePath(QLatin1String(kMimePackageFileName)), buildMimePackage(targets)))
        return failWith(QStringLiteral("cannot write into ") + out.path());
    return 0;
}
