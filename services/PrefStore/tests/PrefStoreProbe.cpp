// A viewer process as far as settings go. "PrefStoreProbe init" loads (and so writes) the settings and
// exits. Without arguments it reads commands from stdin, one per line, values percent-encoded:
//   get <key> | set <key> <value> | quit
// and prints "ready", "value <key> <value>", "done <key>" and, for every change signal,
// "changed <key> <value>"; values are a file name's bytes, as in the viewer. "PrefStoreProbe exhausted <n>" first loads the settings and changes the
// last file folder to "/exhausted" with only n descriptors free, then frees the table and takes commands.
#include "AppSettingsManager.h"
#include "AppearanceSettingsManager.h"
#include "DescriptorExhaustion.h"
#include "SettingsStore.h"
#include "SystemMonitorSettingsManager.h"
#include "ViewControlSettingsManager.h"
#include "os/FileNames.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <unistd.h>

namespace {

// Each reply is one UTF-8 line, flushed at once, because stdout into a pipe is fully buffered and
// the driving test waits for these lines before it sends the next command.
void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Texts go out as their file-name bytes, percent-encoded, so spaces, line breaks and bytes that
// are not UTF-8 all fit in one space-separated word; for example "a b" becomes a%20b.
QString encode(const QString& value)
{
    return QString::fromLatin1(QFile::encodeName(value).toPercentEncoding());
}

// Reads and writes one setting in the protocol's text form, hiding the manager and the value type
// behind it.
struct Key
{
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

} // namespace

int main(int argc, char** argv)
{
    // Installed before anything calls QFile::encodeName or decodeName, so encode() and the command
    // parser both use it.
    tarsilon::os::FileNames::installCodec();
    QCoreApplication app(argc, argv);
    // The argc > 2 check keeps argv[2] in range. The exhaustion lasts only until this block's
    // closing brace, so everything after it runs with descriptors again.
    if (argc > 2 && QByteArray(argv[1]) == "exhausted") {
        tarsilon::test::DescriptorExhaustion exhaustion(std::atoi(argv[2]));
        // Exit code 3 marks a run where the descriptor limit could not be set up, which the driver
        // can tell apart from 0 for a normal finish.
        if (!exhaustion.active())
            return 3;
        AppSettingsManager::instance()->setLastOpenFileDialogDirectory(QStringLiteral("/exhausted"));
    }
    AppSettingsManager* application = AppSettingsManager::instance();
    // Getting the application manager is all that init needs; the process returns before the other
    // managers or the command loop exist.
    if (argc > 1 && QByteArray(argv[1]) == "init")
        return 0;
    SystemMonitorSettingsManager* monitor = SystemMonitorSettingsManager::instance();
    ViewControlSettingsManager* view = ViewControlSettingsManager::instance();
    AppearanceSettingsManager* appearance = AppearanceSettingsManager::instance();

    // Maps each protocol key to its manager. Booleans travel as true/false, and any other text
    // sets false. Zoom is printed with one decimal, so setting 12 reads back as 12.0, and text
    // that is not a number sets 0 through toFloat.
    const std::map<QString, Key> keys = {
        {QStringLiteral("language"), {[=] { return application->getLanguage(); },
                                      [=](const QString& v) { application->setLanguage(v); }}},
        {QStringLiteral("fileDir"), {[=] { return application->getLastOpenFileDialogDirectory(); },
                                     [=](const QString& v) { application->setLastOpenFileDialogDirectory(v); }}},
        {QStringLiteral("folderDir"), {[=] { return application->getLastOpenFolderDialogDirectory(); },
                                       [=](const QString& v) { application->setLastOpenFolderDialogDirectory(v); }}},
        {QStringLiteral("downloadRoot"), {[=] { return application->getVespiraDownloadRootDirectory(); },
                                          [=](const QString& v) { application->setVespiraDownloadRootDirectory(v); }}},
        {QStringLiteral("panoramaDir"), {[=] { return appearance->getLastPanoramaImportDirectory(); },
                                         [=](const QString& v) { appearance->setLastPanoramaImportDirectory(v); }}},
        {QStringLiteral("ignoredVersion"), {[=] { return application->getIgnoredVersion(); },
                                            [=](const QString& v) { application->setIgnoredVersion(v); }}},
        {QStringLiteral("cpu"), {[=] { return monitor->getMonitorCpuVisible() ? QStringLiteral("true") : QStringLiteral("false"); },
                                 [=](const QString& v) { monitor->setMonitorCpuVisible(v == QLatin1String("true")); }}},
        {QStringLiteral("zoom"), {[=] { return QString::number(static_cast<double>(view->getOrbitZoomSensitivity()), 'f', 1); },
                                  [=](const QString& v) { view->setOrbitZoomSensitivity(v.toFloat()); }}},
    };
    // Change lines are printed for five keys only: language, fileDir, ignoredVersion, cpu and
    // zoom. The folder, download and panorama keys print none here.
    QObject::connect(application, &AppSettingsManager::languageChanged,
                     [](const QString& v) { say(QStringLiteral("changed language ") + encode(v)); });
    QObject::connect(application, &AppSettingsManager::lastOpenFileDialogDirectoryChanged,
                     [](const QString& v) { say(QStringLiteral("changed fileDir ") + encode(v)); });
    QObject::connect(application, &AppSettingsManager::ignoredVersionChanged,
                     [](const QString& v) { say(QStringLiteral("changed ignoredVersion ") + encode(v)); });
    QObject::connect(monitor, &SystemMonitorSettingsManager::monitorCpuVisibleChanged,
                     [](bool v) { say(QStringLiteral("changed cpu ") + (v ? "true" : "false")); });
    QObject::connect(view, &ViewControlSettingsManager::orbitZoomSensitivityChanged,
                     [](float v) { say(QStringLiteral("changed zoom ") + QString::number(static_cast<double>(v), 'f', 1)); });

    // Holds bytes that have been read but not yet ended by a line break, since one read can stop
    // mid-line or bring several lines.
    QByteArray pending;
    // stdin is watched from the event loop instead of being read in a blocking loop, so manager
    // signals keep being delivered between commands.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error ends the probe, so it does not outlive a driver that has
        // closed the pipe.
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        int end;
        // Handles every complete line in pending; a trailing partial line waits for the next read.
        while ((end = pending.indexOf('\n')) >= 0) {
            // Missing words become empty through value(), so quit needs no key and a set without a
            // value sets the empty text.
            const QList<QByteArray> words = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            const QString command = QString::fromLatin1(words.value(0));
            const QString name = QString::fromLatin1(words.value(1));
            const QString value = QFile::decodeName(QByteArray::fromPercentEncoding(words.value(2)));
            const auto key = keys.find(name);
            // quit is checked before the key lookup because it takes no key. A known key with an
            // unknown command gets no reply at all.
            if (command == QLatin1String("quit")) {
                QCoreApplication::quit();
            } else if (key == keys.end()) {
                say(QStringLiteral("error unknown key ") + name);
            } else if (command == QLatin1String("get")) {
                say(QStringLiteral("value %1 %2").arg(name, encode(key->second.get())));
            } else if (command == QLatin1String("set")) {
                key->second.set(value);
                // done is printed only after the setter returns, so the driver can send its next
                // command knowing this one took effect.
                say(QStringLiteral("done ") + name);
            }
        }
    });
    // Printed after the map and the signal connections exist, so a driver that waits for it misses
    // no change line.
    say(QStringLiteral("ready"));
    return app.exec();
}
