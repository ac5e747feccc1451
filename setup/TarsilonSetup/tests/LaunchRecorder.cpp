// Stands in for the installed viewer in the launch tests: writes who started it, where and with which
// arguments into "launch-record.txt" beside itself, then exits.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return 1;
    std::string folder(self, size_t(n));
    folder.resize(folder.rfind('/'));
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof(cwd)))
        std::strcpy(cwd, "?");
    const std::string temp = folder + "/launch-record.txt.tmp";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (!out)
        return 2;
    std::fprintf(out, "uid=%u\ncwd=%s\nargc=%d\n", unsigned(::getuid()), cwd, argc);
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "arg=%s\n", argv[i]);
    std::fclose(out);
    return std::rename(temp.c_str(), (folder + "/launch-record.txt").c_str()) == 0 ? 0 : 3;
}
