/*
 * Hands the arguments to ZornaBootstrap::run and returns its result as the exit status.
 */
#include "ZornaBootstrap.h"

int main(int argc, char* argv[])
{
    return ZornaBootstrap::run(argc, argv);
}
