// Holds a private runtime folder for Qt in the folder given, as the viewer does without XDG_RUNTIME_DIR:
// prints its path, then waits for a signal.
#include "os/QtRuntimeFolder.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    qunsetenv("XDG_RUNTIME_DIR");
    tarsilon::os::QtRuntimeFolder runtime(QFile::decodeName(argv[1]));
    if (runtime.folder().isEmpty())
        return 3;
    std::printf("%s\n", QFile::encodeName(runtime.folder()).constData());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
