#pragma once

// Simulated mouse and keyboard input for components built without a display,
// and a count of the parameter writes the host is told of.
#include "engine/LudraAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace ui
{
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> pos, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos,
                            now, clicks, false);
}

// Press and release at a point of the component (its centre by default).
inline void click(juce::Component& c, juce::Point<float> pos)
{
    c.mouseDown(mouseAt(c, pos));
    c.mouseUp(mouseAt(c, pos));
}

inline void click(juce::Component& c)
{
    click(c, c.getLocalBounds().toFloat().getCentre());
}

inline void wheel(juce::Component& listener, juce::Component& over, float deltaY)
{
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    listener.mouseWheelMove(mouseAt(over, over.getLocalBounds().toFloat().getCentre()), details);
}

// Runs what the components posted (combo box changes, change messages).
inline void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

inline juce::Label* labelOf(juce::Component& c)
{
    for (auto* child : c.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// Opens the label's editor, types the text key by key, presses Return and
// runs what that posted.
inline void type(juce::Label& label, const juce::String& text)
{
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    if (editor == nullptr)
        return;
    editor->selectAll();
    for (auto c : text)
        editor->keyPressed(juce::KeyPress(0, juce::ModifierKeys(), c));
    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pump();
}

inline void type(juce::ComboBox& box, const juce::String& text)
{
    if (auto* label = labelOf(box))
        type(*label, text);
}

// Picks an item the way the pop-up menu does.
inline void choose(juce::ComboBox& box, int id)
{
    box.setSelectedId(id, juce::sendNotificationSync);
}

// Counts the parameter writes the host is told of.
struct ParameterWrites : juce::AudioProcessorListener
{
    explicit ParameterWrites(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~ParameterWrites() override { processor.removeListener(this); }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++count;
        indices.insert(index);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    juce::AudioProcessor& processor;
    int count = 0;
    std::set<int> indices;
};
} // namespace ui
