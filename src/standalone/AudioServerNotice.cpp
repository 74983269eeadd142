#include "standalone/AudioServerNotice.h"

#include <cstdio>

AudioServerNotice::AudioServerNotice(juce::Component* window, bool showWindows)
    : over(window), withWindow(showWindows)
{
}

AudioServerNotice::~AudioServerNotice()
{
    close();
}

void AudioServerNotice::tell(AudioServerWatch::Event event, const juce::String& text)
{
    std::fprintf(stderr, "Ludra Kova: %s\n", text.toRawUTF8());
    if (event == AudioServerWatch::Event::back)
    {
        // Nothing is left to act on: the box would only stand in the way of the next click.
        close();
        return;
    }
    if (!withWindow || alert != nullptr)
        return;
    auto* box =
        new juce::AlertWindow("Audio", text, juce::MessageBoxIconType::WarningIcon, over.getComponent());
    box->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey),
                   juce::KeyPress(juce::KeyPress::escapeKey));
    alert = box;
    box->enterModalState(true, nullptr, true);
}

void AudioServerNotice::close()
{
    if (auto* box = alert.getComponent())
    {
        box->exitModalState(0);
        // Deleted now rather than when the modal manager gets round to it.
        delete box;
    }
}
