// The other process of the cross-process index tests.
//   open <db>                              open (recovering a damaged file), list, print "ok" or the error
//   hold-removal <db> <resource> <recent>  mark a removal pending, print "held", wait for a line on
//                                          stdin, then end without finishing the removal
#include "ResourceIndexRepository.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    ResourceIndexRepository repository(args.at(2));
    QString error;
    if (!repository.ensureOpen(&error)) {
        std::printf("error: %s\n", qPrintable(error));
        return 1;
    }
    if (args.at(1) == QLatin1String("open")) {
        repository.queryRecentResources(&error);
        std::printf("%s\n", error.isEmpty() ? "ok" : qPrintable(QStringLiteral("error: ") + error));
        return error.isEmpty() ? 0 : 1;
    }
    if (args.at(1) == QLatin1String("hold-removal") && args.size() == 5) {
        bool changed = false;
        if (!repository.markRecentRemovalPending(args.at(3), args.at(4), &changed, &error)) {
            std::printf("error: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s\n", changed ? "held" : "not-held");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        ::_exit(0); // ends like a crash: the removal stays pending, its lock file stays behind
    }
    return 2;
}
