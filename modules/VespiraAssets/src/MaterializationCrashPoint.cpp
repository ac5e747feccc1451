#include "MaterializationCrashPoint.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace VespiraMaterialization {

void crashPoint(const QString& step)
{
    static const QString armed = QString::fromLocal8Bit(std::getenv("TARSILON_TEST_CRASH_POINT"));
    if (!armed.isEmpty() && armed == step)
        ::kill(::getpid(), SIGKILL);
}

} // namespace VespiraMaterialization
