// Writes the LV2 bundle's description files after the build. The framework's program does it by
// loading the plug-in, which builds a processor, and a processor makes its preset folder: HOME
// points at a temporary folder meanwhile, so the build never writes into the builder's home.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

// The framework's program, compiled with its main renamed.
int juceTurtleDump(int argc, const char** argv);

int main(int argc, const char** argv)
{
    char pattern[] = "/tmp/ludra-lv2-description-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home == nullptr || setenv("HOME", home, 1) != 0)
    {
        std::perror("no temporary home folder");
        return 1;
    }
    const int result = juceTurtleDump(argc, argv);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
