#include "NoteListing.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace
{
juce::String number(double value, const char* format = "%.4f")
{
    char text[40];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

juce::String hexBytes(const juce::MidiMessage& m)
{
    juce::String text;
    for (int i = 0; i < m.getRawDataSize(); ++i)
        text << (i > 0 ? " " : "") << juce::String::toHexString(m.getRawData()[i]).paddedLeft('0', 2);
    return text;
}

juce::String csvField(const juce::String& text)
{
    if (!text.containsAnyOf(",\"\n\r"))
        return text;
    return "\"" + text.replace("\"", "\"\"") + "\"";
}

juce::String jsonString(const juce::String& text)
{
    juce::String out("\"");
    for (const auto c : text)
    {
        if (c == '"' || c == '\\')
            out << "\\" << juce::String::charToString(c);
        else if (c < 0x20)
            out << "\\u" << juce::String::toHexString(int(c)).paddedLeft('0', 4);
        else
            out << juce::String::charToString(c);
    }
    return out + "\"";
}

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
            const float cents = float(m.getPitchWheelValue() - 8192) / 8192.0f * bendRange * 100.0f;
            for (const auto& [key, index] : sounding)
                if (key.first == m.getChannel())
                    notes[index].bends.emplace_back(sample, cents);
        }
    }
    return notes;
}

juce::String noteName(int note)
{
    return juce::MidiMessage::getMidiNoteName(note, true, true, 4);
}

juce::String notes(const Conversion& c, ConvertOptions::Format format, const juce::String& file)
{
    juce::String out;
    switch (format)
    {
    case ConvertOptions::Format::text:
    {
        if (file.isNotEmpty())
            out << "== " << file << " ==\n";
        out << "  time (s)  note  length (s)  velocity  bends (cents)\n";
        for (const auto& n : c.notes)
        {
            char line[128];
            std::snprintf(line, sizeof(line), "%10.3f  %-4s  %10.3f  %8d", c.seconds(n.onset),
                          noteName(n.note).toRawUTF8(), c.seconds(n.offset - n.onset), n.velocity);
            out << line;
            // A bend that only centres the wheel is no bend.
            if (const auto [lo, hi] = bendExtremes(n); lo != 0.0f || hi != 0.0f)
                out << "  " << number(lo, "%+.0f") << " .. " << number(hi, "%+.0f");
            out << "\n";
        }
        break;
    }
    case ConvertOptions::Format::csv:
        out << (file.isNotEmpty() ? "file," : "")
            << "onset,offset,note,name,velocity,bend_min_cents,bend_max_cents\n";
        for (const auto& n : c.notes)
        {
            if (file.isNotEmpty())
                out << csvField(file) << ",";
            out << number(c.seconds(n.onset)) << "," << number(c.seconds(n.offset)) << "," << n.note << ","
                << noteName(n.note) << "," << n.velocity << ",";
            if (const auto [lo, hi] = bendExtremes(n); lo != 0.0f || hi != 0.0f)
                out << number(lo, "%.1f") << "," << number(hi, "%.1f");
            else
                out << ",";
            out << "\n";
        }
        break;
    case ConvertOptions::Format::json:
        out = json(c, file, true, false);
    }
    return out;
}

juce::String messages(const Conversion& c, ConvertOptions::Format format, const juce::String& file)
{
    juce::String out;
    switch (format)
    {
    case ConvertOptions::Format::text:
        if (file.isNotEmpty())
            out << "== " << file << " ==\n";
        for (const auto& [sample, m] : c.messages)
            out << number(c.seconds(sample), "%.4f") << " " << hexBytes(m) << "\n";
        break;
    case ConvertOptions::Format::csv:
        out << (file.isNotEmpty() ? "file," : "") << "time,sample,bytes\n";
        for (const auto& [sample, m] : c.messages)
            out << (file.isNotEmpty() ? csvField(file) + "," : juce::String()) << number(c.seconds(sample))
                << "," << juce::String(sample) << "," << hexBytes(m) << "\n";
        break;
    case ConvertOptions::Format::json:
        out = json(c, file, false, true);
    }
    return out;
}

juce::String json(const Conversion& c, const juce::String& file, bool withNotes, bool withMessages)
{
    juce::String out;
    out << "{\"file\": " << jsonString(file);
    if (withNotes)
    {
        out << ", \"notes\": [";
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            const auto& n = c.notes[i];
            out << (i > 0 ? ",\n  " : "\n  ") << "{\"onset\": " << number(c.seconds(n.onset))
                << ", \"offset\": " << number(c.seconds(n.offset)) << ", \"note\": " << n.note
                << ", \"name\": " << jsonString(noteName(n.note)) << ", \"velocity\": " << n.velocity
                << ", \"bends\": [";
            for (size_t b = 0; b < n.bends.size(); ++b)
                out << (b > 0 ? ", " : "") << "[" << number(c.seconds(n.bends[b].first)) << ", "
                    << number(n.bends[b].second, "%.1f") << "]";
            out << "]}";
        }
        out << "\n]";
    }
    if (withMessages)
    {
        out << ", \"messages\": [";
        for (size_t i = 0; i < c.messages.size(); ++i)
        {
            const auto& [sample, m] = c.messages[i];
            out << (i > 0 ? ",\n  " : "\n  ") << "{\"time\": " << number(c.seconds(sample))
                << ", \"sample\": " << juce::String(sample) << ", \"bytes\": [";
            for (int b = 0; b < m.getRawDataSize(); ++b)
                out << (b > 0 ? ", " : "") << int(m.getRawData()[b]);
            out << "]}";
        }
        out << "\n]";
    }
    return out + "}\n";
}
} // namespace NoteListing
