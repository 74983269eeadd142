#pragma once

#include "tracker/AutoSetup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ConversionPanel;

// Carries the calibration's callbacks, raised on the audio thread, to the conversion panel on the
// message thread. It is installed once per calibration object and never replaced or cleared, since the
// audio thread may be calling the callbacks at any time. The callbacks only post; the posted work finds
// the panel through a safe pointer and does nothing once the panel is gone, so neither a closed editor
// nor work still queued behind it can reach a destroyed panel.
class CalibrationRelay
{
  public:
    // The relay installed in this calibration, or nullptr.
    static std::shared_ptr<CalibrationRelay> installedIn(const AutoSetup& setup);
    // Installs a new relay; the caller makes sure the audio thread is not calling the callbacks.
    static std::shared_ptr<CalibrationRelay> install(AutoSetup& setup);

    // The panel that receives the calibration's news from now on. Message thread.
    void setPanel(ConversionPanel* receiver);

  private:
    struct StateForwarder;
    struct ResultForwarder;
    struct ProgressForwarder;

    template <typename Work> static void post(const std::shared_ptr<CalibrationRelay>& relay, Work work);

    juce::Component::SafePointer<ConversionPanel> panel;
};
