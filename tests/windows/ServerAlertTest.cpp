// The "JACK server stopped" message box: shown when the server stops under the application, gone by
// itself when the server is back, so it never stands in the way of the next click.
#include "standalone/AudioServerNotice.h"
#include "standalone/StandaloneWrapper.h"

#include "ApplicationOnJack.h"

class ServerAlert : public ApplicationOnJack
{
};

TEST_F(ServerAlert, GoesByItselfWhenTheServerIsBack)
{
    auto& holder = onJack->holder;
    ASSERT_TRUE(pumpUntil([&] { return holder.deviceManager.getCurrentAudioDevice() != nullptr; }, 20));

    juce::Component mainWindow;
    mainWindow.setBounds(100, 100, 400, 300);
    mainWindow.addToDesktop(0);
    mainWindow.setVisible(true);
    AudioServerNotice notice(&mainWindow, true);
    AudioServerWatch watch(
        holder.deviceManager,
        [&](AudioServerWatch::Event event, const juce::String& text) { notice.tell(event, text); }, 100);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        server.stop();
        ASSERT_TRUE(pumpUntil([&] { return notice.getAlert() != nullptr; }, 20)) << "no word of the stop";
        EXPECT_TRUE(notice.getAlert()->isShowing());
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), notice.getAlert());

        ASSERT_TRUE(server.start()) << "jackd did not start again";
        ASSERT_TRUE(pumpUntil([&] { return !watch.isWaitingForServer(); }, 30)) << "not reconnected";
        pumpUntil([&] { return notice.getAlert() == nullptr; }, 5);
        EXPECT_EQ(notice.getAlert(), nullptr) << "the box stayed after the server came back";
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    }
}
