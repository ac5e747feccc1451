/*
 * Opens a local path with the desktop's default handler by running xdg-open on the path's file
 * URL, and reports the outcome through the caller's callback at most once. A shared Report is
 * captured by every handler, and whichever event comes first decides the result: a missing
 * executable, a failed start, the process's exit, or the settle timer. The callback runs only
 * while the caller's context object still exists. The process gets null input and output,
 * forwarded errors and an environment without this process's private runtime folder, and it
 * deletes itself when it ends.
 */
#include "os/DesktopOpener.h"

#include "os/FileNames.h"
#include "os/QtRuntimeFolder.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace tarsilon::os {

namespace {

const QString kOpener = QStringLiteral("xdg-open");

// xdg-open's documented exit statuses.
QString exitReason(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("xdg-open exit=1 (syntax error)");
    case 2:
        return QStringLiteral("xdg-open exit=2 (file does not exist)");
    case 3:
        return QStringLiteral("xdg-open exit=3 (no method available for opening)");
    case 4:
        return QStringLiteral("xdg-open exit=4 (the action failed)");
    default:
        return QStringLiteral("xdg-open exit=%1").arg(code);
    }
}

// Reports once, and only while the caller's context lives.
struct Report
{
    QPointer<QObject> context;
    bool hasContext = false;
    DesktopOpener::Callback done;
    bool sent = false;

    // `sent` is set before the context check, so a report dropped for a destroyed context still
    // settles the outcome, and later events are ignored.
    void send(bool opened, const QString& reason)
    {
        if (sent)
            return;
        sent = true;
        if (!done || (hasContext && !context))
            return;
        DesktopOpener::Result result;
        result.opened = opened;
        result.reason = reason;
        done(result);
    }
};

} // namespace

void DesktopOpener::openLocalPath(const QString& path, QObject* context, Callback done)
{
    auto report = std::make_shared<Report>();
    report->context = context;
    report->hasContext = context != nullptr;
    // With no context, no callback is kept, so send() stops at the `!done` test.
    report->done = context ? std::move(done) : Callback();

    const QString program = QStandardPaths::findExecutable(kOpener);
    if (program.isEmpty()) {
        // Deferred to the event loop, so the callback never runs before openLocalPath has
        // returned.
        QTimer::singleShot(0, context, [report] { report->send(false, QStringLiteral("xdg-open not found on PATH")); });
        return;
    }

    // Owned by itself: deleted when it ends, also after a settled report, so a handler that keeps it
    // waiting is never killed by us.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({QString::fromLatin1(FileNames::fileUrl(path))});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The handler may outlive this process, whose private runtime folder goes with it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QtRuntimeFolder::removeFrom(&environment);
    process->setProcessEnvironment(environment);
    // finished is not emitted when the start fails, so this is the only place that reports and
    // deletes the process in that case.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        report->send(false, QStringLiteral("xdg-open could not start: %1").arg(process->errorString()));
        process->deleteLater();
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [process, report](int code, QProcess::ExitStatus status) {
                         if (status == QProcess::CrashExit)
                             report->send(false, QStringLiteral("xdg-open crashed"));
                         else
                             report->send(code == 0, code == 0 ? QString() : exitReason(code));
                         process->deleteLater();
                     });
    // If xdg-open is still running after kSettleMs (for example, a handler that stays in the
    // foreground), the open counts as successful.
    QTimer::singleShot(kSettleMs, process, [report] { report->send(true, QString()); });
    process->start();
}

} // namespace tarsilon::os
