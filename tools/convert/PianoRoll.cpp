/*
 * Renders a conversion into one RGB image laid out top to bottom: a title line, a piano roll whose
 * lanes span the played notes, the input waveform, the tracker's level and confidence graphs, and
 * time labels. A running y coordinate is advanced past each band, and the bands share one TimeAxis
 * so a given time lands at the same x in each. The image height is computed up front from the same
 * band heights, so a change to a band must change both places. write serializes drawing behind a
 * mutex and encodes the result as PNG.
 */
#include "PianoRoll.h"

#include "NoteListing.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
const juce::Colour windowBlack(0xff0a0a0a);
const juce::Colour panelBlack(0xff1a1a1a);
const juce::Colour accent(0xfff9ae2f);
const juce::Colour accentFill(0x40f9ae2f);
const juce::Colour reference(0xff808080);
const juce::Colour gridGrey(0xff2c2c2c);
const juce::Colour textGrey(0xffc0c0c0);

constexpr int labelWidth = 56;
constexpr int margin = 12;

bool isBlackKey(int note)
{
    // Pitch classes 1, 3, 6, 8 and 10 are the black keys; note 61 gives 1.
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Seconds between grid lines: about one per 100 pixels, on a 1-2-5 scale.
double gridStep(double seconds, float width)
{
    // The seconds that 100 pixels cover; the first scale step at least that long wins. For 60 s
    // over 500 px, wanted is 12 and the step is 20 s; anything past 600 falls back to 1200 s.
    const double wanted = seconds * 100.0 / std::max(1.0f, width);
    for (const double step : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0})
        if (step >= wanted)
            return step;
    return 1200.0;
}

struct TimeAxis
{
    juce::Rectangle<float> area;
    double seconds;
    // Linear mapping of time onto the area's width; seconds must be above zero, which draw ensures
    // by flooring it at 1 ms.
    float x(double t) const { return area.getX() + float(t / seconds) * area.getWidth(); }
};

void drawGrid(juce::Graphics& g, const TimeAxis& axis, juce::Rectangle<float> area)
{
    g.setColour(gridGrey);
    const double step = gridStep(axis.seconds, axis.area.getWidth());
    // Lines start at time zero and repeat every step up to the end; the step is accumulated, so
    // rounding may drop a line that would fall exactly on the end.
    for (double t = 0.0; t <= axis.seconds; t += step)
        g.drawVerticalLine(int(axis.x(t)), area.getY(), area.getBottom());
}

void drawLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour(textGrey);
    g.setFont(juce::Font(13.0f));
    // The label sits in the margin left of the area, labelWidth - 6 px wide and right-aligned,
    // ending 6 px before the area begins.
    g.drawText(text, area.withWidth(labelWidth - 6.0f).translated(-float(labelWidth), 0.0f),
               juce::Justification::centredRight, true);
}

// A scrolling graph of the editor laid over time: values mapped from bottom..top, clamped.
void drawGraph(juce::Graphics& g, const TimeAxis& axis, juce::Rectangle<float> area,
               const std::vector<float>& values, double secondsPerValue, float top, float bottom,
               std::initializer_list<float> levels)
{
    g.setColour(panelBlack);
    g.fillRect(area);
    drawGrid(g, axis, area);
    g.setColour(reference);
    for (const float level : levels)
    {
        // A reference level maps like a value; one outside bottom .. top would land beyond the
        // panel and is skipped.
        const float y = area.getY() + area.getHeight() * (1.0f - (level - bottom) / (top - bottom));
        if (y >= area.getY() && y <= area.getBottom())
            g.drawHorizontalLine(int(y), area.getX(), area.getRight());
    }
    if (values.empty())
        return;
    juce::Path curve;
    for (size_t i = 0; i < values.size(); ++i)
    {
        const float v = values[i];
        // Values are scaled to 0 .. 1 between bottom and top and clamped; a NaN or infinite value
        // is drawn at the bottom. On the level graph's -40 .. -10 scale, -25 dB lands at half
        // height.
        const float c = std::isfinite(v) ? juce::jlimit(0.0f, 1.0f, (v - bottom) / (top - bottom)) : 0.0f;
        const juce::Point<float> p(axis.x(double(i) * secondsPerValue),
                                   area.getY() + area.getHeight() * (1.0f - c));
        if (i == 0)
            curve.startNewSubPath(p);
        else
            curve.lineTo(p);
    }
    // The curve is stroked before it is closed, so the closing edges down to the baseline only
    // bound the fill and get no line.
    g.setColour(accent);
    g.strokePath(curve, juce::PathStrokeType(1.5f));
    curve.lineTo(axis.x(double(values.size() - 1) * secondsPerValue), area.getBottom());
    curve.lineTo(axis.x(0.0), area.getBottom());
    curve.closeSubPath();
    g.setColour(accentFill);
    g.fillPath(curve);
}
} // namespace

namespace PianoRoll
{
juce::Image draw(const Conversion& c, const juce::String& title)
{
    // Floored at 1 ms so an empty conversion still gives the axis a nonzero span.
    const double seconds = std::max(c.seconds(c.length), 0.001);
    // With no notes the roll is built around note 60.
    int lowest = 60, highest = 60;
    if (!c.notes.empty())
    {
        lowest = highest = c.notes.front().note;
        for (const auto& n : c.notes)
        {
            lowest = std::min(lowest, n.note);
            highest = std::max(highest, n.note);
        }
    }
    // At least an octave, with a lane to spare at each side.
    lowest = std::max(0, lowest - 1);
    // Notes 64 .. 67 give lanes 63 .. 75, thirteen lanes; no notes give 59 .. 71. Both ends stay
    // within 0 .. 127.
    highest = std::min(127, std::max(highest + 1, lowest + 12));
    const int lanes = highest - lowest + 1;
    // 520 px shared among the lanes, held between 8 and 20 px: thirteen lanes get 20, while 88
    // lanes get 8 and the roll grows past 520.
    const float laneHeight = juce::jlimit(8.0f, 20.0f, 520.0f / float(lanes));

    // 120 px per second plus the label column and margins, held to 900 .. 4000: a 10 s conversion
    // is 1280 px wide, a long one is squeezed into 4000.
    const int width = juce::jlimit(900, 4000, int(seconds * 120.0) + labelWidth + 2 * margin);
    const float rollHeight = laneHeight * float(lanes);
    const float waveHeight = 110.0f, graphHeight = 80.0f, titleHeight = 28.0f, gap = 10.0f;
    // The sum of every band stacked below; the 24 px leave room for the 4 px gap and the 16 px
    // time labels under the last graph.
    const int height =
        int(titleHeight + rollHeight + waveHeight + 2 * graphHeight + 4 * gap + 24.0f + margin);

    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(windowBlack);

    const float left = float(labelWidth + margin);
    const float right = float(width - margin);
    float y = float(margin) / 2.0f;

    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    g.drawText(title + "  -  " + juce::String(int(c.notes.size())) + " notes in " + juce::String(seconds, 2) +
                   " s",
               juce::Rectangle<float>(left, y, right - left, titleHeight - 6.0f),
               juce::Justification::centredLeft, true);
    y += titleHeight;

    // Piano roll.
    const TimeAxis axis{{left, y, right - left, rollHeight}, seconds};
    // Higher notes sit higher, the highest lane starting at the roll's top; y is captured by
    // reference, so this is only right until y moves past the roll.
    auto laneY = [&](float note) { return y + (float(highest) - note) * laneHeight; };
    for (int note = highest; note >= lowest; --note)
    {
        const juce::Rectangle<float> lane(left, laneY(float(note)), right - left, laneHeight);
        g.setColour(isBlackKey(note) ? juce::Colour(0xff141414) : panelBlack);
        g.fillRect(lane);
        // A line along the bottom of each lane whose note is a multiple of 12 marks the octaves.
        if (note % 12 == 0)
        {
            g.setColour(gridGrey.brighter(0.3f));
            g.drawHorizontalLine(int(lane.getBottom()) - 1, left, right);
        }
        // Every lane is named only when lanes are at least 11 px tall; smaller ones keep just the
        // octave names.
        if (laneHeight >= 11.0f || note % 12 == 0)
            drawLabel(g, NoteListing::noteName(note), lane);
    }
    drawGrid(g, axis, axis.area);
    for (const auto& n : c.notes)
    {
        const float x0 = axis.x(c.seconds(n.onset));
        // At least 2 px wide so a very short note stays visible.
        const float x1 = std::max(axis.x(c.seconds(n.offset)), x0 + 2.0f);
        // Inset by 1 px above and below so neighbouring lanes' notes stay apart; the shade then
        // runs from 0.35 of the accent's brightness at velocity 0 to full at 127.
        const juce::Rectangle<float> box(x0, laneY(float(n.note)) + 1.0f, x1 - x0, laneHeight - 2.0f);
        // Louder notes are brighter.
        g.setColour(accent.withMultipliedBrightness(0.35f + 0.65f * float(n.velocity) / 127.0f));
        g.fillRoundedRectangle(box, 2.0f);
        if (!n.bends.empty())
        {
            juce::Path pitch;
            const float centre = laneY(float(n.note)) + laneHeight / 2.0f;
            pitch.startNewSubPath(x0, centre);
            // The pitch curve is a staircase starting at 0: each bend holds until the next bend's
            // sample, where the line jumps; 100 cents is one lane height, so +50 rises half a
            // lane, and the last value holds to the note's end.
            float cents = 0.0f;
            for (const auto& [sample, value] : n.bends)
            {
                const float x = axis.x(c.seconds(sample));
                pitch.lineTo(x, centre - cents / 100.0f * laneHeight);
                cents = value;
                pitch.lineTo(x, centre - cents / 100.0f * laneHeight);
            }
            pitch.lineTo(x1, centre - cents / 100.0f * laneHeight);
            g.setColour(juce::Colours::white);
            g.strokePath(pitch, juce::PathStrokeType(1.5f));
        }
    }
    y += rollHeight + gap;

    // Waveform: the lowest and highest sample of each pixel column.
    const juce::Rectangle<float> wave(left, y, right - left, waveHeight);
    g.setColour(panelBlack);
    g.fillRect(wave);
    drawGrid(g, axis, wave);
    drawLabel(g, "input", wave);
    g.setColour(textGrey.withAlpha(0.8f));
    const int columns = int(wave.getWidth());
    // Envelope entries per pixel column, possibly fractional; each entry is a lowest and highest
    // sample pair.
    const double stepsPerColumn = double(c.envelope.size()) / double(std::max(1, columns));
    for (int column = 0; column < columns; ++column)
    {
        const auto first = size_t(column * stepsPerColumn);
        // Each column covers at least one entry, so with fewer entries than columns neighbouring
        // columns repeat an entry; an empty envelope leaves every column's range empty.
        const auto last =
            std::min(c.envelope.size(), std::max(first + 1, size_t((column + 1) * stepsPerColumn)));
        // Starting both at zero makes every column reach the centre line.
        float lo = 0.0f, hi = 0.0f;
        for (size_t k = first; k < last; ++k)
        {
            lo = std::min(lo, c.envelope[k].first);
            hi = std::max(hi, c.envelope[k].second);
        }
        const float mid = wave.getCentreY(), half = wave.getHeight() / 2.0f;
        // Peaks are clamped to -1 .. 1, and the extra pixel keeps a silent column one pixel tall.
        g.drawVerticalLine(int(wave.getX()) + column, mid - juce::jlimit(0.0f, 1.0f, hi) * half,
                           mid - juce::jlimit(-1.0f, 0.0f, lo) * half + 1.0f);
    }
    y += waveHeight + gap;

    // The tracker's level and confidence, mapped as the editor's graphs map them.
    std::vector<float> level, confidence;
    for (const auto& r : c.readouts)
    {
        level.push_back(r.levelDb);
        confidence.push_back(r.confidence);
    }
    // Seconds between readouts: a step of 480 samples at 48000 Hz places them 10 ms apart.
    const double perReadout = double(c.readoutStep) / c.sampleRate;
    const juce::Rectangle<float> levelArea(left, y, right - left, graphHeight);
    // Level runs from -40 dB at the bottom to -10 dB at the top, with reference lines at the
    // note-on threshold and at the threshold plus the velocity range.
    drawGraph(g, axis, levelArea, level, perReadout, -10.0f, -40.0f,
              {c.noteOnThresholdDb, c.noteOnThresholdDb + c.velocityRangeDb});
    drawLabel(g, "level", levelArea);
    y += graphHeight + gap;
    const juce::Rectangle<float> confidenceArea(left, y, right - left, graphHeight);
    // Confidence is drawn over 0 .. 2 with no reference lines.
    drawGraph(g, axis, confidenceArea, confidence, perReadout, 2.0f, 0.0f, {});
    drawLabel(g, "conf.", confidenceArea);
    y += graphHeight + 4.0f;

    // Time axis.
    g.setColour(textGrey);
    g.setFont(juce::Font(12.0f));
    const double step = gridStep(seconds, axis.area.getWidth());
    // The small tolerance keeps a label at the exact end despite the accumulated step; labels get
    // one decimal when the step is under a second.
    for (double t = 0.0; t <= seconds + 1e-9; t += step)
        g.drawText(juce::String(t, step < 1.0 ? 1 : 0) + " s",
                   juce::Rectangle<float>(axis.x(t) - 30.0f, y, 60.0f, 16.0f), juce::Justification::centred,
                   false);
    return image;
}

bool write(const Conversion& conversion, const juce::String& title, juce::OutputStream& stream)
{
    // The framework's fonts, glyph caches and images are shared and not safe to use from several
    // threads at once: batch workers draw one picture at a time.
    static std::mutex drawing;
    const std::lock_guard<std::mutex> lock(drawing);
    juce::PNGImageFormat png;
    // The lock is held through the PNG encoding as well as the drawing.
    return png.writeImageToStream(draw(conversion, title), stream);
}
} // namespace PianoRoll
