// Under a window manager that reports no frame (twm sets no _NET_FRAME_EXTENTS), the application's
// window and the notice over it stay where they are while the pointer enters and clicks.
#include "standalone/LudraStandaloneFilterWindow.h"
#include "standalone/WindowPlacementGuard.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace
{
// twm on the test's display for as long as it lives.
class Twm
{
  public:
    Twm()
    {
        if (std::system("command -v twm >/dev/null 2>&1") != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("twm", "twm", nullptr);
            _exit(127);
        }
        // Bounded: twm takes over the root window within a moment, or the test goes on without it.
        for (int i = 0; i < 50 && !running(); ++i)
            usleep(100000);
    }
    ~Twm()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool running() const
    {
        if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) != 0)
            return false;
        // A window manager selects substructure redirection on the root window.
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return false;
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
        const bool managed = (attributes.all_event_masks & SubstructureRedirectMask) != 0;
        XCloseDisplay(display);
        return managed;
    }

  private:
    pid_t pid = -1;
};

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// The pointer into a point of the screen, and optionally a click there, as a user's would.
void pointerTo(juce::Point<int> p, bool click)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, p.x, p.y, CurrentTime);
    if (click)
    {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XFlush(display);
    XCloseDisplay(display);
}
} // namespace

TEST(WindowManager, TheWindowStaysPutUnderAWindowManagerWithoutFrameExtents)
{
    const Twm twm;
    if (!twm.running())
        GTEST_SKIP() << "twm is missing (bash tools/install-deps.sh)";
    setenv("JACK_DEFAULT_SERVER", "ludra-tests-no-server", 1);

    // As the application has it (without it the notice moves down a title bar at the clicks below).
    const WindowPlacementGuard guard;
    juce::PropertySet settings;
    auto window = std::make_unique<LudraStandaloneFilterWindow>("Ludra Kova", &settings);
    window->setVisible(true);
    pump(1500);
    // A notice over it, as the application shows when there is no MIDI system: clicks on the window
    // behind it bring the notice to the front.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, "MIDI output", "A notice.",
                                           "OK", window.get());
    pump(1500);
    juce::Component* notice = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE(notice, nullptr);
    // Measured once the manager has placed both: on a busy machine its frames arrive late, and the
    // windows first seem a title bar lower than where they end up.
    auto positions = [&] { return std::make_pair(window->getScreenPosition(), notice->getScreenPosition()); };
    auto settled = positions();
    for (int i = 0; i < 20; ++i)
    {
        pump(500);
        const auto now = positions();
        if (now == settled)
            break;
        settled = now;
    }
    const auto [start, noticeStart] = settled;

    // Into the window, out of it, and clicks on empty places of the main view (over and over).
    const auto inside = start + juce::Point<int>(700, 60);
    ASSERT_FALSE(notice->getScreenBounds().contains(inside));
    const auto outside = juce::Point<int>(5, 1010);
    // Each time after a quiet moment longer than the three seconds the framework keeps a window's
    // drawing buffer.
    for (int round = 0; round < 3; ++round)
    {
        pointerTo(outside, false);
        pump(3500);
        pointerTo(inside, round % 2 == 1);
        pump(500);
    }
    EXPECT_EQ(window->getScreenPosition(), start) << "the window moved under the pointer";
    EXPECT_EQ(notice->getScreenPosition(), noticeStart) << "the notice moved at the clicks behind it";
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pump(200);
    window = nullptr;
}
