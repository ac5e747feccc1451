// Writes generated models as a test program does (GeneratedModels.h), for the tests of that support:
//   GeneratedModelsWriter FOLDER SPLATS
#include "GeneratedModels.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: GeneratedModelsWriter FOLDER SPLATS\n");
        return 2;
    }
    QString error;
    if (tarsilon::test::prepareGeneratedModels(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]).toInt(), &error)
            .isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
