// ludra-snapshot: draws every view of the editor into PNG files, without a display.
#include "EditorSnapshots.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace
{
void printHelp()
{
    std::cout << "usage: ludra-snapshot OUTDIR [--input AUDIOFILE] [--seconds S]\n"
                 "\n"
                 "Runs the engine over a recording (default: the example phrase) while the editor's\n"
                 "displays follow it, then writes one PNG per view into OUTDIR:\n\n";
    for (const auto& view : EditorSnapshots::views())
        std::cout << "  " << juce::String(view.fileName).paddedRight(' ', 26) << view.description << "\n";
    std::cout << "\nThe settings are the defaults: presets are read from a temporary home folder.\n";
}

struct TemporaryHome
{
    TemporaryHome()
    {
        // mkdtemp fills in the XXXXXX in place. If it fails, path stays empty and HOME is left
        // unchanged.
        char pattern[] = "/tmp/ludra-snapshot-home-XXXXXX";
        if (const char* made = mkdtemp(pattern))
        {
            path = made;
            setenv("HOME", made, 1);
        }
    }
    ~TemporaryHome()
    {
        // Only a folder this object made is removed.
        if (!path.empty())
            juce::File(path).deleteRecursively();
    }
    std::string path;
};
} // namespace

int main(int argc, char* argv[])
{
    juce::String outDir;
    juce::File input(LUDRA_EXAMPLE_PHRASE);
    double seconds = EditorSnapshots::pictureSeconds;
    // The first argument without a dash becomes the output folder, and a second one is an error.
    // --input or --seconds given last, with no value, also ends in the error branch.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8(argv[i]);
        if (arg == "--help" || arg == "-h")
        {
            printHelp();
            return 0;
        }
        if (arg == "--input" && i + 1 < argc)
            input = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = juce::String(argv[++i]).getDoubleValue();
        else if (!arg.startsWith("-") && outDir.isEmpty())
            outDir = arg;
        else
        {
            std::cerr << "ludra-snapshot: unexpected argument '" << arg << "' (--help)\n";
            return 1;
        }
    }
    if (outDir.isEmpty())
    {
        std::cerr << "ludra-snapshot: no output folder (--help)\n";
        return 1;
    }

    // The processor keeps its lock file and presets below the home folder: never the user's.
    TemporaryHome home;
    // Declared after the temporary home, so HOME is set before JUCE starts and the folder is
    // deleted only after JUCE shuts down.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String error;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(outDir);
    if (!EditorSnapshots::drawAll(input, seconds, folder, error))
    {
        std::cerr << "ludra-snapshot: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << EditorSnapshots::views().size() << " images to " << folder.getFullPathName()
              << "\n";
    return 0;
}
