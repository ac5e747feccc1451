#include "CrashHandler.h"

#include "DirAtlas.h"
#include "os/CrashDumpWriter.h"
#include "os/PrivateFolder.h"
#include "os/TemporaryBase.h"

#include <QDir>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

using tarsilon::os::CrashDumpWriter;
using tarsilon::os::FixedText;
using tarsilon::os::TemporaryBase;

namespace {

constexpr std::size_t kPathCapacity = 1024;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

char g_primaryFolder[kPathCapacity];
char g_fallbackBase[kPathCapacity];
char g_fallbackFolder[kPathCapacity];
FixedText<64> g_product;
FixedText<64> g_version;

// 0 before any dump, 1 while one is being written, 2 after.
std::atomic<int> g_dumpState{0};
std::atomic<long> g_writerThread{0};
std::atomic<CrashExplanation> g_explanation{nullptr};

long currentThreadId()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

void storeFolder(const QString& folder, char* buffer)
{
    buffer[0] = '\0';
    const QByteArray native = QFile::encodeName(QDir::cleanPath(folder));
    if (native.isEmpty() || static_cast<std::size_t>(native.size()) >= kPathCapacity)
        return;
    std::memcpy(buffer, native.constData(), static_cast<std::size_t>(native.size()) + 1);
}

QString primaryFolder()
{
    return QDir(DirAtlas::getUserLogRootDirPath()).filePath(QStringLiteral("CrashDumps"));
}

// Below a temporary folder no other account can change, or none: elsewhere another account could put its
// own folder or another of this user's in place of it.
QString fallbackBase()
{
    const QByteArray temporary = TemporaryBase::closedFolder(QFile::encodeName(QDir::tempPath()));
    if (temporary.isEmpty())
        return QString();
    return QDir(QFile::decodeName(temporary)).filePath(QStringLiteral("Tarsilon-%1").arg(::geteuid()));
}

QString fallbackFolder()
{
    const QString base = fallbackBase();
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("CrashDumps"));
}

// The fallback when it and its base are this user's private folders, which is all the crash handler makes
// there; empty otherwise (another account may have taken the name first).
QString ownFallbackFolder()
{
    const QString folder = fallbackFolder();
    if (folder.isEmpty())
        return QString();
    for (const QString& path : {fallbackBase(), folder}) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
            || (st.st_mode & 077) != 0)
            return QString();
    }
    return folder;
}

// A folder the dump can go into: created 0700 when missing, a real folder of this user, writable.
bool isUsableFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    if (native.isEmpty() || !QDir().mkpath(folder))
        return false;
    ::chmod(native.constData(), 0700);
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && ::access(native.constData(), W_OK | X_OK) == 0;
}

// makePrivateFolder with async-signal-safe calls only, for a fallback made at crash time.
bool makePrivateFolderNow(const char* path)
{
    if (!*path || (::mkdir(path, 0700) != 0 && errno != EEXIST))
        return false;
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path, 0700) == 0;
}

bool makeFallbackFolder()
{
    return makePrivateFolderNow(g_fallbackBase) && makePrivateFolderNow(g_fallbackFolder);
}

const QString kReportedMarker = QStringLiteral(".reported");

void onCrashSignal(int signalNumber, siginfo_t* info, void* ucontext)
{
    if (const CrashExplanation explanation = g_explanation.load())
        explanation(signalNumber, ucontext);
    CrashContext context;
    context.signalNumber = signalNumber;
    context.info = info;
    context.ucontext = ucontext;
    FixedText<32> reason;
    reason.append("signal_");
    reason.appendSigned(signalNumber);
    writeCrashDumpOnce(&context, reason.data());
    ::_exit(128 + signalNumber);
}

void onTerminate()
{
    writeCrashDumpOnce(nullptr, "terminate");
    ::_exit(1);
}

void installAlternateStack()
{
    const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
    const std::size_t size = static_cast<std::size_t>(std::max<long>(minimum > 0 ? 4 * minimum : 0, 256 * 1024));
    stack_t stack {};
    stack.ss_sp = new char[size]; // kept for the life of the process
    stack.ss_size = size;
    stack.ss_flags = 0;
    ::sigaltstack(&stack, nullptr);
}

} // namespace

void installCrashHandler()
{
    CrashDumpWriter::prepare();
    g_product.clear();
    g_product.append(DirAtlas::getProductDisplayName().toUtf8().constData());
    g_version.clear();
    g_version.append(DirAtlas::getProductVersion().toUtf8().constData());

    // The temp fallback is made only when the per-user folder cannot take a dump: now when it is
    // unusable already, else at crash time if writing there fails.
    const QString primary = primaryFolder();
    storeFolder(primary, g_primaryFolder);
    storeFolder(fallbackBase(), g_fallbackBase);
    storeFolder(fallbackFolder(), g_fallbackFolder);
    if (!*g_fallbackBase)
        g_fallbackFolder[0] = '\0';
    if (!*g_primaryFolder || !isUsableFolder(primary)) {
        g_primaryFolder[0] = '\0';
        makeFallbackFolder();
    }

    installAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kCrashSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : kCrashSignals)
        ::sigaction(signalNumber, &action, nullptr);
    std::set_terminate(onTerminate);
}

void setCrashExplanation(CrashExplanation explanation)
{
    g_explanation.store(explanation);
}

bool writeCrashDump(const char* folder, const CrashContext* context, const char* reason)
{
    if (!folder || !*folder)
        return false;
    const tarsilon::os::CrashLocalTime t = CrashDumpWriter::localTimeNow();
    FixedText<kPathCapacity> path;
    path.append(folder);
    if (path.last() != '/')
        path.append("/");
    path.append(g_product.empty() ? "Tarsilon" : g_product.data());
    path.append("_");
    path.appendUnsigned(static_cast<unsigned>(t.year), 4);
    path.appendUnsigned(static_cast<unsigned>(t.month), 2);
    path.appendUnsigned(static_cast<unsigned>(t.day), 2);
    path.append("_");
    path.appendUnsigned(static_cast<unsigned>(t.hour), 2);
    path.appendUnsigned(static_cast<unsigned>(t.minute), 2);
    path.appendUnsigned(static_cast<unsigned>(t.second), 2);
    path.append("_pid");
    path.appendUnsigned(static_cast<unsigned long long>(::getpid()));
    path.append("_");
    path.append(reason ? reason : "");
    path.append(".dmp");
    if (path.empty() || path.overflowed())
        return false;

    const int fd = ::open(path.data(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);

    tarsilon::os::CrashReport report;
    report.product = g_product.data();
    report.version = g_version.data();
    report.reason = reason;
    if (context) {
        report.signalNumber = context->signalNumber;
        if (context->info) {
            report.signalCode = context->info->si_code;
            // si_code <= 0: sent by kill, sigqueue or tgkill, which fill in the sender, not an address.
            if (context->info->si_code <= 0)
                report.senderPid = static_cast<long long>(context->info->si_pid);
            else
                report.faultAddress = context->info->si_addr;
        }
        report.instructionPointer = CrashDumpWriter::instructionPointer(context->ucontext);
    }
    const bool written = CrashDumpWriter::write(fd, report);
    ::close(fd);
    return written;
}

void writeCrashDumpOnce(const CrashContext* context, const char* reason)
{
    int expected = 0;
    if (!g_dumpState.compare_exchange_strong(expected, 1)) {
        if (g_writerThread.load() == currentThreadId())
            return; // a fault inside the dump writer itself
        // Another thread is writing: give it time to finish before this thread ends the process.
        const struct timespec pause {0, 10 * 1000 * 1000};
        for (int i = 0; i < 1000 && g_dumpState.load() == 1; ++i)
            ::nanosleep(&pause, nullptr);
        return;
    }
    g_writerThread.store(currentThreadId());
    if (!writeCrashDump(g_primaryFolder, context, reason) && makeFallbackFolder())
        writeCrashDump(g_fallbackFolder, context, reason);
    g_dumpState.store(2);
}

QStringList logPreviousSessionCrash()
{
    // Dumps newer than the marker were written by sessions that ended after the last report.
    const QString markerFolder = isUsableFolder(primaryFolder()) ? primaryFolder() : ownFallbackFolder();
    const QString marker = markerFolder.isEmpty() ? QString() : QDir(markerFolder).filePath(kReportedMarker);
    const QFileInfo markerInfo(marker);
    const QDateTime reportedUntil = !marker.isEmpty() && markerInfo.exists() ? markerInfo.lastModified() : QDateTime();
    QFileInfoList dumps;
    for (const QString& folder : {primaryFolder(), ownFallbackFolder()}) {
        const QFileInfo info(folder);
        if (folder.isEmpty() || !info.isDir() || info.isSymLink())
            continue;
        for (const QFileInfo& dump : QDir(folder).entryInfoList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Time)) {
            if (!reportedUntil.isValid() || dump.lastModified() > reportedUntil)
                dumps << dump;
        }
    }
    if (dumps.isEmpty())
        return {};
    std::sort(dumps.begin(), dumps.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    QStringList paths;
    for (const QFileInfo& dump : dumps) {
        paths << dump.absoluteFilePath();
        qWarning().noquote() << QStringLiteral("[CrashHandler] The previous session crashed; its dump is %1")
                                    .arg(dump.absoluteFilePath());
    }
    if (marker.isEmpty())
        return paths;
    QFile file(marker);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(paths.first().toUtf8() + '\n');
        file.close();
        // The marker's time covers every dump reported, even one stamped a moment in the future.
        QFile stamp(marker);
        if (stamp.open(QIODevice::ReadWrite))
            stamp.setFileTime(std::max(QDateTime::currentDateTime(), dumps.first().lastModified()),
                              QFileDevice::FileModificationTime);
    }
    return paths;
}
