/*
 * Kills the process with SIGKILL at a step named by the test variable; the variable is read once,
 * on the first check.
 */
#include "MaterializationCrashPoint.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace VespiraMaterialization {

bool crashPointArmed(const QString& step)
{
    static const QString armed = QString::fromLocal8Bit(std::getenv("TARSILON_TEST_CRASH_POINT"));
    return !armed.isEmpty() && armed == step;
}

void crashPoint(const QString& step)
{
    if (crashPointArmed(step))
        ::kill(::getpid(), SIGKILL);
}

} // namespace VespiraMaterialization
