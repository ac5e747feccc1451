// The remover the cleanup script hands each of its trees to:
//   TarsilonTreeRemover [--owned] [--dry-run] [--wait-until-unheld] [--keep-held] [--keep=<path>]... <path>
// --owned passes over a top entry that is a link or not this account's; --keep paths stay with everything
// below them; --wait-until-unheld waits while another process holds the top folder (a program that runs
// from it); --keep-held keeps each folder directly inside the top that another process holds (a live
// installer session). Each item left behind is one line "<path> (error <errno>): <message>" on standard
// output, as the script writes its own. Exit code 0 when nothing was left, 1 when a line was written, 2 on a
// bad call.
#include <os/TreeRemoval.h>

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The item's line; paths keep their bytes, and nothing put in is read as a placeholder.
QByteArray line(const tarsilon::os::TreeRemoval::CleanItem& item)
{
    using Kind = tarsilon::os::TreeRemoval::CleanItem::Kind;
    QByteArray message;
    int code = item.errorNumber;
    switch (item.kind) {
    case Kind::LinkOnTheWay:
        message = "Linked path was preserved: " + item.nativeLink;
        break;
    case Kind::LinkKept:
        message = "Linked path was preserved: " + item.nativePath;
        code = 0;
        break;
    case Kind::MountPointKept:
        message = "Linked path was preserved: " + item.nativePath;
        code = EXDEV;
        break;
    case Kind::Inspect:
        message = "Cannot inspect path: " + item.nativePath;
        break;
    case Kind::Remove:
        message = item.errorText.toUtf8();
        break;
    }
    return item.nativePath + " (error " + QByteArray::number(code) + "): " + message;
}

} // namespace

int main(int argc, char** argv)
{
    // Arguments and names stay bytes from the command line to the system calls and back to the lines.
    tarsilon::os::TreeRemoval::CleanOptions options;
    QByteArray path;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--owned") {
            options.ownedOnly = true;
        } else if (argument == "--dry-run") {
            options.dryRun = true;
        } else if (argument == "--wait-until-unheld") {
            options.waitUntilUnheld = true;
        } else if (argument == "--keep-held") {
            options.keepHeldEntries = true;
        } else if (argument.startsWith("--keep=")) {
            options.nativePreserved.append(argument.mid(7));
        } else if (path.isEmpty() && !argument.startsWith("--")) {
            path = argument;
        } else {
            std::fprintf(stderr, "TarsilonTreeRemover: unexpected argument\n");
            return 2;
        }
    }
    if (!path.startsWith('/')) {
        std::fprintf(stderr, "TarsilonTreeRemover: an absolute path is needed\n");
        return 2;
    }
    const tarsilon::os::TreeRemoval::CleanReport report = tarsilon::os::TreeRemoval::cleanNativeTree(path, options);
    for (const auto& item : report.items) {
        const QByteArray text = line(item) + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    }
    return std::fflush(stdout) == 0 && report.items.isEmpty() ? 0 : 1;
}
