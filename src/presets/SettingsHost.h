#pragma once

#include "presets/SettingsSnapshot.h"

// What the preset code needs from the processor it serves (message thread only).
class SettingsHost
{
  public:
    virtual ~SettingsHost() = default;

    // The current settings.
    virtual SettingsSnapshot captureSettings() const = 0;

    // Makes a preset's settings current: every parameter but the live slot (the host is told of real
    // changes only), the slot (the live slot follows it), the views and the external port.
    virtual void applySettings(const SettingsSnapshot& settings) = 0;

    // Makes a slot the current one; the live slot follows it without asking for a preset.
    virtual void setPresetSlot(int slot) = 0;
    // The current slot, 0 for none.
    virtual int presetSlot() const = 0;

    // Holds audio processing while a preset replaces the settings wholesale.
    virtual void holdProcessing(bool hold) = 0;

    // Another preset became current through a slot request; the editor refreshes.
    virtual void presetChanged() = 0;
};
