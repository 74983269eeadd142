#pragma once

#include "ui/LudraAudioProcessorEditor.h"

#include "ProcessorRunner.h"

#include <gtest/gtest.h>

#include <memory>

// A processor with its editor, as the application's window makes it.
struct EditorFixture : ::testing::Test
{
    void SetUp() override { open(); }
    void TearDown() override { close(); }

    void open()
    {
        auto made = std::make_unique<LudraAudioProcessorEditor>(processor());
        editor = made.get();
        created = std::move(made);
        // As in the application's window.
        editor->setVisible(true);
    }

    void close()
    {
        created.reset();
        editor = nullptr;
    }

    LudraAudioProcessor& processor() { return runner.processor; }
    MainWindow& main() { return editor->getMainWindow(); }
    ConversionPanel& conversion() { return main().getConversionPanel(); }

    // Delivers the change messages and posted work waiting on the message thread.
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil(5); }

    // A mouse press at a point of the editor, delivered to whatever component lies there.
    juce::Component* clickEditorAt(juce::Point<float> editorPoint)
    {
        auto* target = editor->getComponentAt(editorPoint.roundToInt());
        if (target != nullptr)
            press(*target, target->getLocalPoint(editor, editorPoint));
        pump();
        return target;
    }

    // A point of the main view's layout in editor coordinates.
    static juce::Point<float> editorPoint(float x, float y)
    {
        return {x * LudraAudioProcessorEditor::scale, y * LudraAudioProcessorEditor::scale};
    }

    static void press(juce::Component& component, juce::Point<float> local)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event(source, local, juce::ModifierKeys::leftButtonModifier,
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &component, &component, now, local, now, 1, false);
        component.mouseDown(event);
    }

    juce::Image snapshot() { return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f); }

    // Runs the main view's timer the given number of times.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            main().timerCallback();
    }

    ProcessorRunner runner{44100, 512, 2};
    std::unique_ptr<juce::AudioProcessorEditor> created;
    LudraAudioProcessorEditor* editor = nullptr;
};

// Colour channels compared within a tolerance (antialiasing, rounding).
inline bool near(juce::Colour actual, juce::uint32 expected, int tolerance = 3)
{
    const juce::Colour e(expected);
    return std::abs(actual.getRed() - e.getRed()) <= tolerance &&
           std::abs(actual.getGreen() - e.getGreen()) <= tolerance &&
           std::abs(actual.getBlue() - e.getBlue()) <= tolerance;
}

inline std::string hex(juce::Colour c)
{
    return c.toDisplayString(true).toStdString();
}
