// Writes update_state.json in a loop until killed; each round alternates between two large records,
// so that a write cut short would show as a torn file.
#include "UpdateStateStore.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString bulk(64 * 1024, QLatin1Char('m'));
    for (int round = 0;; ++round) {
        const QString tag = (round % 2) ? QStringLiteral("odd") : QStringLiteral("even");
        UpdateStateStore::saveLastError(tag, tag + bulk);
        // Ready once a whole record is on disk: a kill before that would leave no file at all.
        if (round == 0)
            QTextStream(stdout) << "ready" << Qt::endl;
    }
}
