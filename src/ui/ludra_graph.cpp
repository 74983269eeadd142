/*
 * Draws a fixed ring buffer of numPoints values as a line over a filled area, with horizontal
 * reference lines and an optional caption beside the top and bottom edge values. push writes the
 * next slot and advances both indices together, so newestIndex always stays one slot behind
 * writeIndex. valueAt counts back from newestIndex, and paint places age 0 at x = 0 and the oldest
 * value at the right edge.
 */
#include "ui/ludra_graph.h"

#include "ui/ludra_lookandfeel.h"

ludra_graph::ludra_graph(juce::Colour line, juce::Colour fillArea, juce::Colour reference, float top,
                         float bottom)
    : topValue(top), bottomValue(bottom), fillColour(fillArea), lineColour(line), referenceColour(reference)
{
}

void ludra_graph::push(float value)
{
    history.data[size_t(history.writeIndex)] = value;
    history.writeIndex = (history.writeIndex + 1) % history.size;
    history.newestIndex = (history.newestIndex + 1) % history.size;
}

void ludra_graph::fill(float value)
{
    // Only the values change and the indices stay put, so the graph turns flat without restarting.
    history.data.fill(value);
}

void ludra_graph::addReferenceLevel(float level)
{
    referenceLevels.add(level);
}

void ludra_graph::setCaption(const juce::String& text)
{
    caption = text;
    repaint();
}

juce::String ludra_graph::edgeText(bool top) const
{
    return juce::String(top ? topValue : bottomValue, 0);
}

float ludra_graph::yForLevel(float level, float h) const
{
    // With top 0, bottom -60 and h = 100, a level of -12 gives 100 * (1 - 48/60) = 20.
    return h * (1.0f - (level - bottomValue) / (topValue - bottomValue));
}

float ludra_graph::yForValue(float value, float h) const
{
    // NaN and minus infinity fall to the bottom edge.
    const float c = (value - bottomValue) / (topValue - bottomValue);
    return h * (1.0f - (c > 0.0f ? std::min(c, 1.0f) : 0.0f));
}

float ludra_graph::valueAt(int age) const
{
    // Adding size before the second modulo keeps the index non-negative when age exceeds
    // newestIndex, because % keeps the sign of a negative left operand.
    const int index = ((history.newestIndex - age) % history.size + history.size) % history.size;
    return history.data[size_t(index)];
}

void ludra_graph::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());

    g.setColour(referenceColour);
    for (float level : referenceLevels)
    {
        const float y = yForLevel(level, h);
        g.drawLine(0.0f, y, w, y, 1.0f);
    }

    juce::Path curve;
    for (int i = 0; i < numPoints; ++i)
    {
        const float x = static_cast<float>(i) * w / static_cast<float>(numPoints - 1);
        const float y = yForValue(valueAt(i), h);
        if (i == 0)
            curve.startNewSubPath(x, y);
        else
            curve.lineTo(x, y);
    }
    g.setColour(lineColour);
    g.strokePath(curve, juce::PathStrokeType(2.0f));

    // The stroked curve is then closed along the bottom edge, so the fill reaches down from the
    // line; because the fill is painted after the stroke, it covers the stroke's lower half.
    curve.lineTo(w, h);
    curve.lineTo(0.0f, h);
    curve.closeSubPath();
    g.setColour(fillColour);
    g.fillPath(curve);

    if (caption.isEmpty())
        return;
    g.setColour(juce::Colour(ludra_lookandfeel::lightGrey));
    g.setFont(ludra_lookandfeel::font(14.0f));
    const int width = getWidth();
    g.drawText(caption, 3, 1, width - 30, 14, juce::Justification::topLeft, true);
    g.drawText(edgeText(true), width - 28, 1, 26, 14, juce::Justification::topRight, false);
    g.drawText(edgeText(false), width - 28, getHeight() - 15, 26, 14, juce::Justification::bottomRight,
               false);
}
