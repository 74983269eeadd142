#include "ConvertOptions.h"

#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "presets/PresetFolder.h"

#include <cmath>

namespace
{
juce::String rangeText(const ParameterSet::Definition& d)
{
    if (d.kind == ParameterSet::Kind::boolean)
        return "0 or 1";
    return juce::String(d.minimum) + " .. " + juce::String(d.maximum);
}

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
    if (!t.containsOnly("+-.0123456789eE"))
        return false;
    char* end = nullptr;
    const auto utf8 = t.toStdString();
    value = std::strtod(utf8.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

bool parseSetting(const juce::String& text, ConvertOptions& options, juce::String& error)
{
    const int equals = text.indexOfChar('=');
    const auto id = equals > 0 ? text.substring(0, equals).trim() : text.trim();
    const int index = LudraAudioProcessor::parameterIndex(id);
    if (index < 0)
    {
        error = "unknown parameter '" + id + "' in --set " + text;
        return false;
    }
    const auto& d = ParameterSet::definitions()[size_t(index)];
    double value = 0.0;
    const bool whole = d.kind != ParameterSet::Kind::floating;
    if (equals <= 0 || !parseNumber(text.substring(equals + 1), value) || value < d.minimum ||
        value > d.maximum || (whole && value != std::floor(value)))
    {
        error = "--set " + text + ": '" + id + "' takes " + (whole ? "a whole number " : "a number ") +
                "in " + rangeText(d);
        return false;
    }
    options.settings.emplace_back(index, static_cast<float>(value));
    return true;
}
} // namespace

bool ConvertOptions::parse(const juce::StringArray& args, ConvertOptions& options, juce::String& error)
{
    auto needValue = [&](int& i, const juce::String& flag, juce::String& value)
    {
        if (i + 1 >= args.size())
        {
            error = flag + " needs a value";
            return false;
        }
        value = args[++i];
        return true;
    };

    juce::String inputPath;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        juce::String value;
        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
            return true;
        }
        if (arg == "--preset" || arg == "--save-preset")
        {
            if (!needValue(i, arg, value))
                return false;
            const auto check = PresetFolder::checkName(value);
            if (check.failed())
            {
                error = arg + " '" + value + "': " + check.getErrorMessage();
                return false;
            }
            (arg == "--preset" ? options.presetName : options.savePresetName) = value;
            continue;
        }
        if (arg == "--list-plugins")
        {
            options.listPlugins = true;
            return true;
        }
        if (arg == "--plugin")
        {
            if (!needValue(i, arg, value))
                return false;
            options.plugin = value;
            continue;
        }
        if (arg == "--calibrate")
        {
            options.calibrate = true;
            continue;
        }
        if (arg == "-o" || arg == "--audio" || arg == "--block" || arg == "--set" || arg == "--channel")
        {
            if (!needValue(i, arg, value))
                return false;
            if (arg == "-o")
                options.midiOutput = juce::File::getCurrentWorkingDirectory().getChildFile(value);
            else if (arg == "--audio")
                options.audioOutput = juce::File::getCurrentWorkingDirectory().getChildFile(value);
            else if (arg == "--block")
            {
                if (!value.containsOnly("0123456789") || value.isEmpty() || value.length() > 6 ||
                    value.getIntValue() < 1 || value.getIntValue() > 65536)
                {
                    error = "--block takes a block size in 1 .. 65536, not '" + value + "'";
                    return false;
                }
                options.blockSize = value.getIntValue();
            }
            else if (arg == "--set")
            {
                if (!parseSetting(value, options, error))
                    return false;
            }
            else
            {
                if (value != "left" && value != "right")
                {
                    error = "--channel takes left or right, not '" + value + "'";
                    return false;
                }
                options.channel = value;
            }
        }
        else if (arg == "--events")
            options.printEvents = true;
        else if (arg == "--tracker-events")
            options.printTrackerEvents = true;
        else if (arg.startsWith("-") && arg.length() > 1)
        {
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
        else if (inputPath.isEmpty())
            inputPath = arg;
        else
        {
            error = "more than one input file: '" + inputPath + "' and '" + arg + "'";
            return false;
        }
    }
    if (inputPath.isEmpty())
    {
        // Saving a preset alone needs no input.
        const bool convertSomething = options.calibrate || options.midiOutput != juce::File() ||
                                      options.audioOutput != juce::File() || options.printEvents ||
                                      options.printTrackerEvents;
        if (options.savePresetName.isNotEmpty() && !convertSomething)
            return true;
        error = "no input file (see --help)";
        return false;
    }
    options.input = juce::File::getCurrentWorkingDirectory().getChildFile(inputPath);
    return true;
}

juce::String ConvertOptions::helpText()
{
    return R"(Usage: ludra-convert INPUT [options]
       ludra-convert [--preset NAME] [--set ID=VALUE ...] --save-preset NAME

Runs the Ludra Kova engine over an audio file (WAV, AIFF, FLAC or Ogg Vorbis)
at the file's own sample rate, block by block, exactly as it runs live, and
writes what it produced. No MIDI port is opened or published.

Options:
  -o OUT.mid          write the MIDI output as a standard MIDI file
                      (type 0, 960 ticks per quarter at 120 bpm: 0.52 ms)
  --audio OUT.wav     write the rendered audio output (input rate, stereo)
  --events            print every MIDI output message: time in seconds,
                      then the bytes in hex
  --tracker-events    print the tracker's raw events: sample index in the
                      file, time in ms, then the three bytes in hex
  --block N           block size in samples, 1 .. 65536 (default 512)
  --set ID=VALUE      set a parameter in its own units, for example
                      --set latency=12 --set bends=1 --set transpose=-12;
                      booleans take 0/1, on/off or true/false (repeatable)
                      auto tune: --set key=4 --set mode=3 --set chord0=3
                      (D Dorian, a third above; key 1 = off, 2..13 = C..B;
                      mode 1 = chromatic, 2..8 = Major, Dorian, Phrygian,
                      Lydian, Mixolydian, Minor, Locrian; chord0..chord4
                      in scale steps, 1 = unison, 3 = third, -3 = below)
                      percussion: --set percEnabled=1 --set percInput0=45
                      --set percOutput0=36 (pads 0..4)
  --channel left|right  which channel of a stereo input is tracked
                      (default: the channel1 parameter, left)
  --preset NAME       start from the preset NAME in ~/Music/Ludra (its file
                      NAME.ludra_kova); "Kova Defaults" is the built-in one.
                      --set values are applied on top of it
  --calibrate         run the automatic calibration on the first five
                      seconds of the input, print the trigger delay and
                      level reference it chose and whether it succeeded,
                      and convert with them when it did
  --save-preset NAME  save the settings in effect (after --preset, --set and
                      --calibrate) as the preset NAME; without an input file
                      it only saves. A preset saved under another name than
                      the one loaded gets no slot
  --plugin PLUGIN     play the notes through an instrument plug-in instead of
                      the built-in instruments: a plug-in file or LV2 URI, or
                      a name from the known list (--list-plugins)
  --list-plugins      print the known plug-ins (~/Music/Ludra/ludra.ext) and exit
  -h, --help          show this text

At the end one summary line goes to standard error: notes found, duration
and speed as a multiple of real time. Inputs longer than 30 s show a progress
bar when standard error is a terminal. Errors print one line and exit with
status 1, leaving no partial output file.
)";
}
