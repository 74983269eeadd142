/*
 * Turns a conversion's MIDI output into listings. notesOf pairs each note-on with the message that
 * ends it and gives each note the pitch bends heard while it sounds. notes, messages and
 * trackerEvents each write the conversion's notes, raw messages or tracker events as an aligned
 * text table, CSV or JSON, with times turned from samples into seconds by the conversion's
 * seconds(). The JSON form of each listing is json() with only that one part switched on.
 */
#include "NoteListing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

namespace
{
// Formats through snprintf into a 40-byte buffer, so longer text is cut short rather than overrun;
// the default gives four decimals, as 1.5 becomes 1.5000.
std::string number(double value, const char* format = "%.4f")
{
    char text[40];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Lowercase hex separated by spaces: a note-on on channel 1 for note 60 at velocity 100 reads 90
// 3c 64.
std::string hexBytes(const juce::MidiMessage& m)
{
    std::string text;
    char byte[4];
    for (int i = 0; i < m.getRawDataSize(); ++i)
    {
        std::snprintf(byte, sizeof(byte), "%02x", m.getRawData()[i]);
        text += (i > 0 ? " " : "");
        text += byte;
    }
    return text;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles inner quotes, so
// a"b,c is written "a""b,c".
std::string csvField(const juce::String& text)
{
    if (!text.containsAnyOf(",\"\n\r"))
        return text.toStdString();
    return "\"" + text.replace("\"", "\"\"").toStdString() + "\"";
}

std::string jsonString(const juce::String& text)
{
    std::string out("\"");
    for (const char c : text.toStdString())
    {
        if (c == '"' || c == '\\')
            (out += '\\') += c;
        else if (static_cast<unsigned char>(c) < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        }
        else
            out += c;
    }
    return out + "\"";
}

std::string str(const juce::String& text)
{
    return text.toStdString();
}

// Both ends start at zero, so the range always contains it: bends of +30 and +50 cents give 0 ..
// +50, and a note without bends gives 0 .. 0, which the listings treat as no bend.
std::pair<float, float> bendExtremes(const ListedNote& note)
{
    float lo = 0.0f, hi = 0.0f;
    for (const auto& [sample, cents] : note.bends)
    {
        lo = std::min(lo, cents);
        hi = std::max(hi, cents);
    }
    return {lo, hi};
}
} // namespace

namespace NoteListing
{
// Notes are appended in the order their note-ons appear. A note never ended keeps an offset equal
// to its onset. With JUCE's defaults a note-on of velocity zero is counted as a note-off.
std::vector<ListedNote> notesOf(const std::vector<TimedMessage>& messages, float bendRange)
{
    std::vector<ListedNote> notes;
    // Index into `notes` of each sounding (channel, note).
    std::map<std::pair<int, int>, size_t> sounding;
    for (const auto& [sample, m] : messages)
    {
        if (m.isNoteOn())
        {
            const auto key = std::make_pair(m.getChannel(), m.getNoteNumber());
            // A second note-on for a (channel, note) still sounding ends the earlier note at this
            // sample; the map then points at the new one.
            if (const auto it = sounding.find(key); it != sounding.end())
                notes[it->second].offset = sample;
            sounding[key] = notes.size();
            notes.push_back({sample, sample, m.getNoteNumber(), m.getVelocity(), m.getChannel(), {}});
        }
        else if (m.isNoteOff())
        {
            const auto it = sounding.find({m.getChannel(), m.getNoteNumber()});
            if (it != sounding.end())
            {
                notes[it->second].offset = sample;
                sounding.erase(it);
            }
        }
        else if (m.isPitchWheel())
        {
            // Maps the 14-bit wheel, centred at 8192, to cents over plus or minus bendRange
            // semitones: with a range of 2, a value of 12288 gives 4096 / 8192 × 2 × 100 = +100
            // cents, and 0 gives -200.
            const float cents = float(m.getPitchWheelValue() - 8192) / 8192.0f * bendRange * 100.0f;
            // A bend that comes before a note-on is not carried into that note.
            for (const auto& [key, index] : sounding)
                if (key.first == m.getChannel())
                    notes[index].bends.emplace_back(sample, cents);
        }
    }
    return notes;
}

juce::String noteName(int note)
{
    // Uses sharps: 60 is C4 and 61 is C#4.
    return juce::MidiMessage::getMidiNoteName(note, true, true, 4);
}

std::string notes(const Conversion& c, ConvertOptions::Format format, const juce::String& file)
{
    std::string out;
    switch (format)
    {
    case ConvertOptions::Format::text:
    {
        if (file.isNotEmpty())
            out += "== " + str(file) + " ==\n";
        out += "  time (s)  note  length (s)  velocity  bends (cents)\n";
        for (const auto& n : c.notes)
        {
            // Columns: onset in seconds, the name left-aligned in four places, the length (offset
            // minus onset) and the velocity.
            char line[128];
            std::snprintf(line, sizeof(line), "%10.3f  %-4s  %10.3f  %8d", c.seconds(n.onset),
                          noteName(n.note).toRawUTF8(), c.seconds(n.offset - n.onset), n.velocity);
            out += line;
            // A bend that only centres the wheel is no bend.
            if (const auto [lo, hi] = bendExtremes(n); lo != 0.0f || hi != 0.0f)
                out += "  " + number(lo, "%+.0f") + " .. " + number(hi, "%+.0f");
            out += "\n";
        }
        break;
    }
    // Each row has seven fields (eight with the file); without bends, the two bend fields are left
    // empty.
    case ConvertOptions::Format::csv:
        out += std::string(file.isNotEmpty() ? "file," : "") +
               "onset,offset,note,name,velocity,bend_min_cents,bend_max_cents\n";
        for (const auto& n : c.notes)
        {
            if (file.isNotEmpty())
                out += csvField(file) + ",";
            out += number(c.seconds(n.onset)) + "," + number(c.seconds(n.offset)) + "," +
                   std::to_string(n.note) + "," + str(noteName(n.note)) + "," + std::to_string(n.velocity) +
                   ",";
            if (const auto [lo, hi] = bendExtremes(n); lo != 0.0f || hi != 0.0f)
                out += number(lo, "%.1f") + "," + number(hi, "%.1f");
            else
                out += ",";
            out += "\n";
        }
        break;
    case ConvertOptions::Format::json:
        out = json(c, file, {true, false, false});
    }
    return out;
}

std::string messages(const Conversion& c, ConvertOptions::Format format, const juce::String& file)
{
    std::string out;
    switch (format)
    {
    case ConvertOptions::Format::text:
        if (file.isNotEmpty())
            out += "== " + str(file) + " ==\n";
        for (const auto& [sample, m] : c.messages)
            out += number(c.seconds(sample), "%.4f") + " " + hexBytes(m) + "\n";
        break;
    case ConvertOptions::Format::csv:
        out += std::string(file.isNotEmpty() ? "file," : "") + "time,sample,bytes\n";
        for (const auto& [sample, m] : c.messages)
            out += (file.isNotEmpty() ? csvField(file) + "," : std::string()) + number(c.seconds(sample)) +
                   "," + std::to_string(sample) + "," + hexBytes(m) + "\n";
        break;
    case ConvertOptions::Format::json:
        out = json(c, file, {false, true, false});
    }
    return out;
}

std::string trackerEvents(const Conversion& c, ConvertOptions::Format format, const juce::String& file)
{
    std::string out;
    char line[96];
    switch (format)
    {
    case ConvertOptions::Format::text:
        // Each row holds the sample, the time in milliseconds, the three bytes in hex and, when
        // the attack is not negative, the attack sample. This listing writes no file heading.
        for (const auto& e : c.trackerEvents)
        {
            std::snprintf(line, sizeof(line), "%" PRId64 " %.3f %02x %02x %02x", e.sample,
                          1000.0 * c.seconds(e.sample), e.status, e.data1, e.data2);
            out += line + (e.attack >= 0 ? " attack=" + std::to_string(e.attack) : std::string()) + "\n";
        }
        break;
    case ConvertOptions::Format::csv:
        out += std::string(file.isNotEmpty() ? "file," : "") + "sample,time_ms,bytes,attack_sample\n";
        for (const auto& e : c.trackerEvents)
        {
            std::snprintf(line, sizeof(line), "%" PRId64 ",%.3f,%02x %02x %02x,", e.sample,
                          1000.0 * c.seconds(e.sample), e.status, e.data1, e.data2);
            out += (file.isNotEmpty() ? csvField(file) + "," : std::string()) + line +
                   (e.attack >= 0 ? std::to_string(e.attack) : std::string()) + "\n";
        }
        break;
    case ConvertOptions::Format::json:
        out = json(c, file, {false, false, true});
    }
    return out;
}

// Each part is a key holding an array with one object per line, and an empty part is written as [
// and ] on two lines.
std::string json(const Conversion& c, const juce::String& file, JsonParts parts)
{
    std::string out;
    out += "{\"file\": " + jsonString(file);
    if (parts.notes)
    {
        out += ", \"notes\": [";
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            const auto& n = c.notes[i];
            out += std::string(i > 0 ? ",\n  " : "\n  ") + "{\"onset\": " + number(c.seconds(n.onset)) +
                   ", \"offset\": " + number(c.seconds(n.offset)) + ", \"note\": " + std::to_string(n.note) +
                   ", \"name\": " + jsonString(noteName(n.note)) +
                   ", \"velocity\": " + std::to_string(n.velocity) + ", \"bends\": [";
            // Bends are written as [seconds, cents] pairs, with the cents to one decimal.
            for (size_t b = 0; b < n.bends.size(); ++b)
                out += std::string(b > 0 ? ", " : "") + "[" + number(c.seconds(n.bends[b].first)) + ", " +
                       number(n.bends[b].second, "%.1f") + "]";
            out += "]}";
        }
        out += "\n]";
    }
    if (parts.messages)
    {
        out += ", \"messages\": [";
        for (size_t i = 0; i < c.messages.size(); ++i)
        {
            const auto& [sample, m] = c.messages[i];
            out += std::string(i > 0 ? ",\n  " : "\n  ") + "{\"time\": " + number(c.seconds(sample)) +
                   ", \"sample\": " + std::to_string(sample) + ", \"bytes\": [";
            // Message bytes are written in decimal here, not in hex.
            for (int b = 0; b < m.getRawDataSize(); ++b)
                out += std::string(b > 0 ? ", " : "") + std::to_string(int(m.getRawData()[b]));
            out += "]}";
        }
        out += "\n]";
    }
    if (parts.trackerEvents)
    {
        out += ", \"tracker_events\": [";
        for (size_t i = 0; i < c.trackerEvents.size(); ++i)
        {
            const auto& e = c.trackerEvents[i];
            out += std::string(i > 0 ? ",\n  " : "\n  ") +
                   "{\"time_ms\": " + number(1000.0 * c.seconds(e.sample), "%.3f") +
                   ", \"sample\": " + std::to_string(e.sample) + ", \"bytes\": [" + std::to_string(e.status) +
                   ", " + std::to_string(e.data1) + ", " + std::to_string(e.data2) + "]" +
                   (e.attack >= 0 ? ", \"attack_sample\": " + std::to_string(e.attack) : std::string()) + "}";
        }
        out += "\n]";
    }
    return out + "}\n";
}
} // namespace NoteListing
