/*
 * Answers --help and --version before the application starts, by writing the help text or the
 * version line to the given stream.
 */
#include "standalone/ApplicationCommandLine.h"

#include "engine/BuildInfo.h"

namespace ApplicationCommandLine
{
const char* const helpText = R"(Usage: ludra-kova [options]

Ludra Kova follows the one note played into its audio input, within
milliseconds, and turns it into MIDI on its MIDI output and into sound. It
plays through a running JACK server, through ALSA otherwise; its devices are
chosen in its settings window. Without a display it runs without a window
and keeps tracking; an interrupt or a termination request quits it and keeps
its state in ~/.config/Ludra Kova.settings. ludra-convert runs the same
engine over recordings.

  --version           print the version
  -h, --help          show this text
)";

std::optional<int> answer(const std::vector<std::string>& arguments, std::ostream& out)
{
    // The first of the two options found decides: with "--version -h" only the version line is
    // written. Any other argument is passed over.
    for (const auto& argument : arguments)
    {
        if (argument == "--help" || argument == "-h")
        {
            out << helpText;
            return 0;
        }
        if (argument == "--version")
        {
            out << "ludra-kova " << buildinfo::version << " (build " << buildinfo::identifier << ")\n";
            return 0;
        }
    }
    // No answer, so the caller goes on starting the application.
    return std::nullopt;
}
} // namespace ApplicationCommandLine
