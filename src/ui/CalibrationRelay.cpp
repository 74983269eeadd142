/*
 * Routes a calibration object's three callbacks to whichever conversion panel is current. install
 * stores three forwarders in the calibration, each holding a shared pointer to the same relay.
 * Each call only queues work on the message thread, and that work looks the panel up through the
 * relay when it runs. installedIn finds an existing relay through its state forwarder, so a new
 * panel can attach with setPanel instead of installing again.
 */
#include "ui/CalibrationRelay.h"

#include "ui/ConversionPanel.h"

template <typename Work>
void CalibrationRelay::post(const std::shared_ptr<CalibrationRelay>& relay, Work work)
{
    // The posted work keeps the relay alive: the processor and its calibration may be gone by the
    // time it runs.
    juce::MessageManager::callAsync(
        [relay, work]
        {
            // The panel is looked up when the work runs, so work queued before a panel change
            // reaches the new panel, and no work runs while no panel is set.
            if (ConversionPanel* receiver = relay->panel.getComponent())
                work(*receiver);
        });
}

struct CalibrationRelay::StateForwarder
{
    std::shared_ptr<CalibrationRelay> relay;
    void operator()(AutoSetupState state) const
    {
        post(relay, [state](ConversionPanel& panel) { panel.calibrationStateChanged(state); });
    }
};

struct CalibrationRelay::ResultForwarder
{
    std::shared_ptr<CalibrationRelay> relay;
    void operator()(AutoSetupResult result) const
    {
        post(relay, [result](ConversionPanel& panel) { panel.calibrationFinished(result); });
    }
};

struct CalibrationRelay::ProgressForwarder
{
    std::shared_ptr<CalibrationRelay> relay;
    void operator()(float progress) const
    {
        post(relay, [progress](ConversionPanel& panel) { panel.calibrationProgressed(progress); });
    }
};

std::shared_ptr<CalibrationRelay> CalibrationRelay::installedIn(const AutoSetup& setup)
{
    if (const auto* forwarder = setup.onState.target<StateForwarder>())
        return forwarder->relay;
    return nullptr;
}

std::shared_ptr<CalibrationRelay> CalibrationRelay::install(AutoSetup& setup)
{
    auto relay = std::make_shared<CalibrationRelay>();
    setup.onState = StateForwarder{relay};
    setup.onResult = ResultForwarder{relay};
    setup.onProgress = ProgressForwarder{relay};
    return relay;
}

void CalibrationRelay::setPanel(ConversionPanel* receiver)
{
    JUCE_ASSERT_MESSAGE_THREAD
    panel = receiver;
}
