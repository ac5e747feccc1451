#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Writes every argument after the program name, each followed by a zero byte, to $TARSILON_ARGV_RECORD.
// The file appears complete or not at all.
int main(int argc, char** argv)
{
    const char* target = std::getenv("TARSILON_ARGV_RECORD");
    if (!target || !*target)
        return 2;
    const std::string partial = std::string(target) + ".partial";
    std::FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f)
        return 3;
    for (int i = 1; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
    if (std::fclose(f) != 0)
        return 4;
    return std::rename(partial.c_str(), target) == 0 ? 0 : 5;
}
