#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// A small scrolling line graph of the last 127 values, newest at the left edge, with optional
// horizontal reference lines.
class ludra_graph : public juce::Component
{
  public:
    static constexpr int numPoints = 127;

    ludra_graph(juce::Colour lineColour, juce::Colour fillColour, juce::Colour referenceColour,
                float topValue, float bottomValue);

    void push(float value);
    void fill(float value);
    void addReferenceLevel(float level);
    // What the graph shows, with its unit ("LEVEL (dB)"), written in its top left corner; the values
    // of its top and bottom edges are written at its right.
    void setCaption(const juce::String& text);
    const juce::String& getCaption() const { return caption; }
    // The texts at the right of the top and bottom edges, as paint() writes them.
    juce::String edgeText(bool top) const;

    // Height of a value in a graph of height h, unclamped (reference lines) or clamped to the edges
    // (the curve; minus infinity lies at the bottom).
    float yForLevel(float level, float h) const;
    float yForValue(float value, float h) const;

    // The i-th newest value.
    float valueAt(int age) const;

    void paint(juce::Graphics& g) override;
    void resized() override {}

  private:
    struct History
    {
        std::array<float, numPoints> data{};
        int size = numPoints;
        int writeIndex = 0;
        int newestIndex = numPoints - 1;
    };

    float topValue;
    float bottomValue;
    juce::Colour fillColour;
    juce::Colour lineColour;
    juce::Colour referenceColour;
    juce::Array<float> referenceLevels;
    juce::String caption;
    History history;
};
