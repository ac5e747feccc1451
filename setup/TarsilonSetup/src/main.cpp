/*
 * Runs the setup program through runSetupProgram and returns its status as the exit code.
 */
#include <TarsilonSetup/SetupEntry.h>

int main(int argc, char** argv)
{
    return runSetupProgram(argc, argv);
}
