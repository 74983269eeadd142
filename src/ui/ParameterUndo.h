#pragma once

#include "engine/LudraAudioProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

// The editor's undo history: every parameter the panels write goes through here as an undoable
// change (the framework's undo manager). Writes of one parameter in quick succession (a drag, a run of
// wheel notches) are one step. Loading a preset or a state starts a new history.
class ParameterUndo
{
  public:
    explicit ParameterUndo(LudraAudioProcessor& processor) : processor(processor) {}

    // Writes the value, in the parameter's own units, notifying the host.
    void write(int index, float value);

    bool undo();
    bool redo();
    bool canUndo() const { return manager.canUndo(); }
    bool canRedo() const { return manager.canRedo(); }
    void clear() { manager.clearUndoHistory(); }

    // A pause longer than this between writes of one parameter starts a new step.
    static constexpr juce::uint32 stepGapMilliseconds = 800;

  private:
    class Change;

    LudraAudioProcessor& processor;
    juce::UndoManager manager;
    int lastIndex = -1;
    juce::uint32 lastWrite = 0;
};
