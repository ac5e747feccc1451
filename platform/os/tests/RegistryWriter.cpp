// Writes <count> values "<prefix><n>" = "<n>" into key <key> of the hive file <file>; exit 0 when all
// writes succeeded.
#include "os/RegistryStore.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    tarsilon::os::RegistryStore store(tarsilon::os::RegistryStore::Hive::CurrentUser, QString::fromLocal8Bit(argv[1]));
    const QString key = QString::fromLocal8Bit(argv[2]);
    const QString prefix = QString::fromLocal8Bit(argv[3]);
    const int count = QString::fromLocal8Bit(argv[4]).toInt();
    for (int i = 0; i < count; ++i) {
        if (!store.setValue(key, prefix + QString::number(i), QString::number(i)))
            return 1;
    }
    return 0;
}
