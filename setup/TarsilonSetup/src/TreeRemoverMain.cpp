// The remover the cleanup script hands each of its trees to:
//   TarsilonTreeRemover [--owned] [--dry-run] [--keep=<path>]... <path>
// --owned passes over a top entry that is a link or not this account's; --keep paths stay with everything
// below them. Each item left behind is one line "<path> (error <errno>): <message>" on standard output, as
// the script writes its own. Exit code 0 when nothing was left, 1 when a line was written, 2 on a bad call.
#include <os/TreeRemoval.h>

#include <QString>
#include <QStringList>
#include <QTextCodec>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString line(const tarsilon::os::TreeRemoval::CleanItem& item)
{
    using Kind = tarsilon::os::TreeRemoval::CleanItem::Kind;
    QString message;
    int code = item.errorNumber;
    switch (item.kind) {
    case Kind::LinkOnTheWay:
        message = QStringLiteral("Linked path was preserved: ") + item.link;
        break;
    case Kind::LinkKept:
        message = QStringLiteral("Linked path was preserved: ") + item.path;
        code = 0;
        break;
    case Kind::MountPointKept:
        message = QStringLiteral("Linked path was preserved: ") + item.path;
        code = EXDEV;
        break;
    case Kind::Inspect:
        message = QStringLiteral("Cannot inspect path: ") + item.path;
        break;
    case Kind::Remove:
        message = item.errorText;
        break;
    }
    return QStringLiteral("%1 (error %2): %3").arg(item.path).arg(code).arg(message);
}

} // namespace

int main(int argc, char** argv)
{
    // Names are taken and given back byte for byte (no locale is set: messages stay in English).
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    tarsilon::os::TreeRemoval::CleanOptions options;
    QString path;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromUtf8(argv[i]);
        if (argument == QLatin1String("--owned")) {
            options.ownedOnly = true;
        } else if (argument == QLatin1String("--dry-run")) {
            options.dryRun = true;
        } else if (argument.startsWith(QLatin1String("--keep="))) {
            options.preserved.append(argument.mid(7));
        } else if (path.isEmpty() && !argument.startsWith(QLatin1String("--"))) {
            path = argument;
        } else {
            std::fprintf(stderr, "TarsilonTreeRemover: unexpected argument\n");
            return 2;
        }
    }
    if (!path.startsWith(QLatin1Char('/'))) {
        std::fprintf(stderr, "TarsilonTreeRemover: an absolute path is needed\n");
        return 2;
    }
    const tarsilon::os::TreeRemoval::CleanReport report = tarsilon::os::TreeRemoval::cleanTree(path, options);
    for (const auto& item : report.items)
        std::printf("%s\n", line(item).toUtf8().constData());
    return std::fflush(stdout) == 0 && report.items.isEmpty() ? 0 : 1;
}
