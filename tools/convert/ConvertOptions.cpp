/*
 * Turns the ludra-convert command line into a ConvertOptions and returns the usage text. parse
 * walks the arguments once: flags in the switches table set a bool member through a
 * pointer-to-member, and flags in the valued table take the next argument through applyValue,
 * which hands it to parseCount, parseChannel, parseFormat, parseSetting or a preset-name check.
 * The first argument that fails stops parsing with a one-line error. After the loop, --help
 * returns at once, the plug-in list commands must stand alone, and ordinary conversions go through
 * checkCombination, which checks options against each other and can switch on the notes listing.
 */
#include "ConvertOptions.h"

#include "ParameterHelp.h"

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "presets/PresetFolder.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// Reads a parameter value: true/on and false/off, in any case, give 1 and 0; anything else must be
// a plain decimal number. For example "On" gives 1.0, "1e3" gives 1000 and "-12" gives -12.
bool parseNumber(const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return false;
    const auto lower = t.toLowerCase();
    if (lower == "true" || lower == "on")
    {
        value = 1.0;
        return true;
    }
    if (lower == "false" || lower == "off")
    {
        value = 0.0;
        return true;
    }
    // The character filter turns away text that strtod would otherwise read, such as "inf", "nan"
    // or "0x10", before it is parsed.
    if (!t.containsOnly("+-.0123456789eE"))
        return false;
    char* end = nullptr;
    const auto utf8 = t.toStdString();
    value = std::strtod(utf8.c_str(), &end);
    // The whole text must be consumed and the result finite. "1.2.3" stops at the second dot and
    // "+-" consumes nothing, so both fail; "1e400" overflows to infinity and fails the isfinite
    // test.
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

// Splits ID=VALUE at the first '=' and trims both sides, so "a=b=c" has id "a" and value "b=c".
// Text without '=' is taken whole as the id and then fails on its missing value.
bool parseSetting(const juce::String& text, ConvertOptions& options, juce::String& error)
{
    const int equals = text.indexOfChar('=');
    const auto id = equals >= 0 ? text.substring(0, equals).trim() : text.trim();
    // A negative index means no parameter has this id. The id is checked before the value, so a
    // wrong id is reported even when the value is also missing.
    const int index = LudraAudioProcessor::parameterIndex(id);
    if (index < 0)
    {
        error = "unknown parameter '" + id + "' in --set " + text + " (see --list-params)";
        return false;
    }
    const auto valueText = equals >= 0 ? text.substring(equals + 1).trim() : juce::String();
    if (valueText.isEmpty())
    {
        error = "--set " + text + ": the value is missing (--set " + id + "=VALUE)";
        return false;
    }
    const auto& d = ParameterSet::definitions()[size_t(index)];
    double value = 0.0, minimum = 0.0, maximum = 0.0;
    // acceptedRange fills minimum and maximum for this parameter; only the number path below
    // checks against them.
    ParameterHelp::acceptedRange(index, minimum, maximum);
    // Every kind other than floating, booleans included, needs a whole number, so for a boolean
    // "0.5" is refused.
    const bool whole = d.kind != ParameterSet::Kind::floating;
    // A name that valueForName accepts is used as it stands, with no range or wholeness test. Only
    // when no name matches must the text parse as a number, lie within minimum .. maximum and, for
    // whole kinds, equal its floor: 2.5 fails since floor(2.5) is 2.
    if (!ParameterHelp::valueForName(index, valueText, value) &&
        (!parseNumber(valueText, value) || value < minimum || value > maximum ||
         (whole && value != std::floor(value))))
    {
        const auto names = ParameterHelp::namesOf(index);
        // Booleans show their range as "0 or 1"; other kinds show the numeric bounds. The list of
        // names is appended only when namesOf returns any.
        const auto range = d.kind == ParameterSet::Kind::boolean
                               ? juce::String("0 or 1")
                               : juce::String(minimum) + " .. " + juce::String(maximum);
        error = "--set " + text + ": '" + id + "' takes " + (whole ? "a whole number " : "a number ") +
                "in " + range + (names.isEmpty() ? juce::String() : " or one of " + names);
        return false;
    }
    // Settings are appended in command-line order and stored as float. The same id given twice is
    // kept twice.
    options.settings.emplace_back(index, static_cast<float>(value));
    return true;
}

// Options that only switch something on.
struct Switch
{
    // The exact argument text that selects this switch.
    const char* flag;
    // The bool in ConvertOptions that the switch sets to true.
    bool ConvertOptions::*member;
};
// Several spellings can share one member, as -h/--help and -q/--quiet do. Giving a switch twice
// only sets its member to true again.
const Switch switches[] = {
    {"--help", &ConvertOptions::showHelp},
    {"-h", &ConvertOptions::showHelp},
    {"--version", &ConvertOptions::showVersion},
    {"--list-params", &ConvertOptions::listParameters},
    {"--list-plugins", &ConvertOptions::listPlugins},
    {"--scan-plugins", &ConvertOptions::scanPlugins},
    {"--calibrate", &ConvertOptions::calibrate},
    {"--events", &ConvertOptions::printNotes},
    {"--messages", &ConvertOptions::printMessages},
    {"--tracker-events", &ConvertOptions::printTrackerEvents},
    {"--offline", &ConvertOptions::offline},
    {"--quiet", &ConvertOptions::quiet},
    {"-q", &ConvertOptions::quiet},
};

// Options followed by a value.
const char* const valued[] = {
    "--preset", "--save-preset", "--plugin",  "--plugin-program", "--plugin-timeout",
    "-o",       "--audio",       "--plot",    "--block",          "-j",
    "--jobs",   "--set",         "--channel", "--format"};

// Accepts only one to six decimal digits, so signs, spaces and "+5" are refused. The length limit
// keeps getIntValue within int range before the lo .. hi test. For example "--block 0" is below 1
// and "-j 65" is above 64.
bool parseCount(const juce::String& flag, const juce::String& value, int lo, int hi, int& result,
                juce::String& error)
{
    if (value.isEmpty() || value.length() > 6 || !value.containsOnly("0123456789") ||
        value.getIntValue() < lo || value.getIntValue() > hi)
    {
        error = flag + " takes a whole number in " + juce::String(lo) + " .. " + juce::String(hi) +
                ", not '" + value + "'";
        return false;
    }
    result = value.getIntValue();
    return true;
}

// A channel is one of three words or a number of one to three digits that is at least 1. "0" and
// "1000" are refused. The number is not compared with the file's channel count here, and the value
// is kept as text.
bool parseChannel(const juce::String& value, ConvertOptions& options, juce::String& error)
{
    const bool number = value.isNotEmpty() && value.length() < 4 && value.containsOnly("0123456789") &&
                        value.getIntValue() >= 1;
    if (value != "left" && value != "right" && value != "mix" && !number)
    {
        error = "--channel takes left, right, mix or a channel number from 1, not '" + value + "'";
        return false;
    }
    options.channel = value;
    return true;
}

// Matching is exact and case-sensitive, so "CSV" is refused.
bool parseFormat(const juce::String& value, ConvertOptions& options, juce::String& error)
{
    if (value == "text")
        options.format = ConvertOptions::Format::text;
    else if (value == "csv")
        options.format = ConvertOptions::Format::csv;
    else if (value == "json")
        options.format = ConvertOptions::Format::json;
    else
    {
        error = "--format takes text, csv or json, not '" + value + "'";
        return false;
    }
    return true;
}

// The value that follows one of the `valued` options.
bool applyValue(const juce::String& flag, const juce::String& value, ConvertOptions& options,
                juce::String& error)
{
    // Both preset flags share one name check; the conditional expression picks the member that
    // receives the value.
    if (flag == "--preset" || flag == "--save-preset")
    {
        // checkName returns a result whose error message is copied into the one-line error.
        const auto check = PresetFolder::checkName(value);
        if (check.failed())
        {
            error = flag + " '" + value + "': " + check.getErrorMessage();
            return false;
        }
        (flag == "--preset" ? options.presetName : options.savePresetName) = value;
        return true;
    }
    if (flag == "--plugin")
    {
        // Whitespace-only values are refused, but the untrimmed value is what gets stored.
        if (value.trim().isEmpty())
        {
            error = "--plugin needs a plug-in: a file, an LV2 URI or a name from --list-plugins";
            return false;
        }
        options.plugin = value;
        return true;
    }
    if (flag == "--plugin-program")
        return parseCount(flag, value, 0, 65535, options.pluginProgram, error);
    if (flag == "--plugin-timeout")
        return parseCount(flag, value, 1, 3600, options.pluginTimeoutSeconds, error);
    // "-" passes here as a file name; whether standard output may be used is decided later, in
    // checkCombination.
    if (flag == "-o" || flag == "--audio" || flag == "--plot")
    {
        if (value.isEmpty())
        {
            error = flag + " needs a file name";
            return false;
        }
        (flag == "-o"        ? options.midiOutput
         : flag == "--audio" ? options.audioOutput
                             : options.plotOutput) = value;
        return true;
    }
    if (flag == "--block")
        return parseCount(flag, value, 1, 65536, options.blockSize, error);
    if (flag == "-j" || flag == "--jobs")
        return parseCount(flag, value, 1, 64, options.jobs, error);
    if (flag == "--set")
        return parseSetting(value, options, error);
    if (flag == "--channel")
        return parseChannel(value, options, error);
    // Reaching this line means the flag is --format, since parse only passes flags from the valued
    // table and every other one is handled above. A new valued flag without its own branch here
    // would be read as a format.
    return parseFormat(value, options, error);
}

// What the options ask for together: an input unless only a preset is saved, standard input and output
// used once, one listing in a csv table.
bool checkCombination(ConvertOptions& options, juce::String& error)
{
    // The only run without inputs is saving a preset with no conversion output, no listing and no
    // calibration asked for.
    if (options.inputs.isEmpty())
    {
        // Saving a preset alone needs no input.
        const bool convertSomething = options.calibrate || options.midiOutput.isNotEmpty() ||
                                      options.audioOutput.isNotEmpty() || options.plotOutput.isNotEmpty() ||
                                      options.printNotes || options.printMessages ||
                                      options.printTrackerEvents;
        if (options.savePresetName.isNotEmpty() && !convertSomething)
            return true;
        error = "no input file (see --help)";
        return false;
    }
    // Counts plain "-" entries, so "a.wav - -" is refused while "a.wav -" is accepted.
    if (std::count(options.inputs.begin(), options.inputs.end(), juce::String("-")) > 1)
    {
        error = "standard input ('-') can be read only once";
        return false;
    }
    const bool listing = options.printNotes || options.printMessages || options.printTrackerEvents;
    int toStandardOutput = 0;
    // Counts the outputs sent to standard output. Only one is allowed, and only for a single input
    // with no listing.
    for (const auto* path : {&options.midiOutput, &options.audioOutput, &options.plotOutput})
        if (*path == "-")
            ++toStandardOutput;
    if (toStandardOutput > 1 || (toStandardOutput == 1 && (listing || options.isBatch())))
    {
        error = "standard output ('-') can take one output of one input, and no listing beside it";
        return false;
    }
    // A csv or json format with no messages or tracker listing turns on the notes listing. This is
    // why options is taken as non-const: "--format json" alone comes back with printNotes set.
    if (options.format != ConvertOptions::Format::text && !options.printMessages &&
        !options.printTrackerEvents)
        options.printNotes = true;
    // One csv table per run; "--format csv --events --messages" adds up to 2 and is refused.
    if (options.format == ConvertOptions::Format::csv &&
        int(options.printNotes) + int(options.printMessages) + int(options.printTrackerEvents) > 1)
    {
        error = "--format csv prints one table: --events, --messages or --tracker-events, not two";
        return false;
    }
    // The calibration chooses these two itself; a value given beside it would be silently lost.
    for (const auto& [index, value] : options.settings)
        if (options.calibrate && (index == ParameterSet::latency || index == ParameterSet::gain))
        {
            error = "--calibrate chooses " + ParameterSet::definitions()[size_t(index)].id +
                    " itself: leave out --set " + ParameterSet::definitions()[size_t(index)].id;
            return false;
        }
    for (const auto& [index, value] : options.settings)
        if (options.plugin.isNotEmpty() && index == ParameterSet::synthSound)
        {
            error =
                "--plugin plays the notes instead of the built-in instruments: leave out --set synthSound";
            return false;
        }
    // pluginProgram keeps its -1 default unless --plugin-program was given, so any value of 0 or
    // more means the flag was used.
    if (options.pluginProgram >= 0 && options.plugin.isEmpty())
    {
        error = "--plugin-program chooses a program of the --plugin instrument: give --plugin too";
        return false;
    }
    // A calibration saved as a preset needs exactly one input to calibrate on, so it cannot be
    // combined with several inputs.
    if (options.isBatch() && options.savePresetName.isNotEmpty() && options.calibrate)
    {
        error = "--calibrate with --save-preset takes one input";
        return false;
    }
    return true;
}
} // namespace

// Each argument is tried in turn against the switches, then the valued flags, then the
// unknown-option test; whatever is left is an input. A lone "-" has length 1 and so becomes an
// input, meaning standard input.
bool ConvertOptions::parse(const juce::StringArray& args, ConvertOptions& options, juce::String& error)
{
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto is = [&arg](const char* flag) { return arg == flag; };
        // After "--" every argument is an input, even one that starts with '-'.
        if (optionsEnded)
        {
            options.inputs.add(arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }
        const auto* s = std::find_if(std::begin(switches), std::end(switches),
                                     [&is](const Switch& option) { return is(option.flag); });
        if (s != std::end(switches))
        {
            // Sets the member that the matched table entry points to.
            options.*(s->member) = true;
        }
        else if (std::any_of(std::begin(valued), std::end(valued), is))
        {
            // A valued flag given as the last argument has nothing to take.
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            // ++i consumes the next argument as the value, whatever it looks like: "--channel
            // --quiet" takes "--quiet" as the channel and fails in parseChannel, while "--set
            // transpose=-12" is read whole as one value.
            if (!applyValue(arg, args[++i], options, error))
                return false;
        }
        else if (arg.startsWith("-") && arg.length() > 1)
        {
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
        else
            options.inputs.add(arg);
    }
    // Help returns before any stand-alone or combination checks, but an error found while reading
    // the arguments has already ended parsing.
    if (options.showHelp)
        return true;
    // The plug-in list commands only look at or rewrite the list: anything else would go unused.
    for (const auto& [flag, on] : {std::pair<const char*, bool>{"--scan-plugins", options.scanPlugins},
                                   std::pair<const char*, bool>{"--list-plugins", options.listPlugins}})
        if (on)
            for (const auto& arg : args)
                if (arg != flag)
                {
                    error = juce::String(flag) + " stands alone: leave out '" + arg + "'";
                    return false;
                }
    // Version, parameter list and plug-in commands need no input, so they skip checkCombination.
    if (options.showVersion || options.listParameters || options.listPlugins || options.scanPlugins)
        return true;
    return checkCombination(options, error);
}

// The usage text is returned as one raw string literal, exactly as it is printed.
juce::String ConvertOptions::helpText()
{
    return R"(Usage: ludra-convert INPUT... [options]
       ludra-convert [--preset NAME] [--set ID=VALUE ...] --save-preset NAME

Runs the Ludra Kova engine over audio files (WAV, RF64, AIFF, FLAC, Ogg
Vorbis, MP3 and what else libsndfile reads; - reads standard input, and a
named pipe or <(...) is read as it is: held in memory up to 2 GiB) at each
file's own sample rate, block by block as it runs live, and writes what it
made. No MIDI port is opened or published.
A file whose decoding makes no progress for 5 s is given up: the run ends
with status 1 and leaves no output. After -- every argument is an input.

Outputs (- is standard output):
  -o OUT.mid          the MIDI output as a standard MIDI file (type 0, 960
                      ticks per quarter at 120 bpm: 0.52 ms). Each message
                      sits at the sample where it was decided; notes still
                      sounding at the end of the input end there, with the
                      end of the track
  --audio OUT.wav     the rendered audio (input rate, stereo), written as
                      WAV, AIFF, FLAC or Ogg Vorbis by the extension (.wav,
                      .aif/.aiff, .flac, .ogg) at the input's bit depth
                      (floating-point input: 32-bit float WAV)
  --plot OUT.png      a piano roll of the notes over the input's waveform,
                      with the tracker's level and confidence below
  --events            list the notes: start time, note name, length,
                      velocity and bends in cents
  --messages          list every MIDI message: time in seconds, then its
                      bytes in hex
  --tracker-events    list the tracker's raw events: sample index in the
                      file, time in ms, then the three bytes in hex
  --format F          text (the default), csv or json for the listings;
                      csv and json list the notes unless --messages or
                      --tracker-events is given; csv takes one listing
  -q, --quiet         no summary, progress or channel line; warnings and
                      errors still show

Several inputs convert each to its own output: -o, --audio and --plot then
name folders (created beforehand) and each file keeps its name with the new
extension; as with one input, no MIDI file is written without -o. When an
output would be one of the inputs, or two inputs would write one output
(a.wav and a.aiff, or take1/a.wav and take2/a.wav), nothing is converted.
A file that fails is reported and the others still convert; the exit status
is then 1.
  -j N                convert N files at a time (default 1)

Engine:
  --offline           transcribe the whole recording first, looking ahead,
                      then play its notes through the engine: notes start at
                      their attack (not when a live player would have heard
                      them decided), with the note of their steady part,
                      velocity from the attack and length to the release;
                      with --set bends=1 pitch bends follow the pitch curve.
                      Shaping (transpose, auto tune, harmony, percussion,
                      triggers) and the instruments apply as live. For
                      turning a recording into MIDI; without it the output
                      is what the live engine plays. With it
                      --tracker-events lists the transcription's events
  --block N           block size in samples, 1 .. 65536 (default 128, a
                      low-latency live buffer: 2.9 ms at 44.1 kHz). It
                      shapes the rendered audio as live; the MIDI file and
                      the listings are the same for every block size
  --channel C         the channel tracked: left, right, mix (the mean of
                      all) or a number from 1. Default: the loudest channel
                      (left unless another is 3 dB louder); the choice is
                      printed for files with several channels
  --set ID=VALUE      set a parameter in its own units, for example
                      --set latency=12 --set bends=1 --set transpose=-12;
                      booleans take 0/1, on/off or true/false (repeatable)
                      auto tune: --set key=D --set mode=dorian --set chord0=3
                      (a third above; key off or C .. B, also 1 = off,
                      2 .. 13 = C .. B; mode chromatic, major, dorian,
                      phrygian, lydian, mixolydian, minor, locrian or 1 .. 8)
                      percussion: --set percEnabled=1 --set percInput0=45
                      --set percOutput0=36 (pads 0..4)
                      the MIDI channel of the file: --set port=10
  --list-params       list every parameter with its range, default and
                      meaning
  --preset NAME       start from the preset NAME in ~/Music/Ludra (its file
                      NAME.ludra_kova); "Kova Defaults" is the built-in one.
                      --set values are applied on top of it
  --calibrate         run the automatic calibration on the first five
                      seconds of the input, print the trigger delay and
                      level reference it chose, and convert with them; when
                      it fails (silence, too quiet, no pitched note) it says
                      why, converts and saves nothing and exits with status 1. It sets latency and gain itself,
                      so --set latency or gain beside it is refused
  --save-preset NAME  save the settings in effect (after --preset, --set and
                      --calibrate) as the preset NAME; without an input file
                      it only saves. A preset saved under another name than
                      the one loaded gets no slot
  --plugin PLUGIN     play the notes through an instrument plug-in instead of
                      the built-in instruments: a plug-in file or LV2 URI, or
                      a name from the known list (--list-plugins). An effect
                      is refused, and so is --set synthSound beside it. An
                      instrument that plays the notes without a sound (one
                      that needs a sound file loaded) is an error when
                      --audio is written
  --plugin-program N  the instrument's program N (from 0) instead of its first
  --plugin-timeout S  give up, with status 1 and no output, on a plug-in that
                      makes no progress for S seconds while it is loaded,
                      plays a block or is closed (default 30)
  --list-plugins      print the known plug-ins (~/Music/Ludra/ludra.ext) and
                      exit; an empty or missing list is said on standard
                      error (status 0), a damaged one too (status 1)
  --scan-plugins      scan the installed plug-ins through LudraScanner, as the
                      synth panel's rescan does, update the known list and
                      print the instruments found; then exit. It and
                      --list-plugins take no inputs or other options
  --version           print the version
  -h, --help          show this text

At the end one summary line per file goes to standard error: notes in the
MIDI output, duration and speed as a multiple of real time. Warnings tell
of samples beyond full scale (clipped to it), of input that gave no notes
(with its peak level) and, with --offline, of stretches where several notes
sound at once (the tracker follows one note: a chord comes out as one). A DC offset
is taken off the input before it is tracked, live and --offline. Inputs longer
than 30 s show a progress bar when standard error is a terminal. Errors
print one line and exit with status 1, a failed write (a full disk) too.
An existing output file is replaced only when the new one is complete and
synced to the disk, and never when it is an input. Outputs are written to
nameless files that are linked into place when complete, so a run that is
killed or crashes leaves nothing behind; on a file system without nameless
files (not Linux, some network file systems) hidden .NAME.part-PID-RANDOM
files are used, which only SIGKILL leaves, and a later run writing into that
folder removes those a day old whose run has ended. Standard output, pipes
and devices are written as the output is made; a WAV file to a pipe
declares its length open.
)";
}
