// Entry point of the tests that open windows: they run under an X server (Xvfb in CI), in a fresh
// temporary home folder. Without a display they are skipped (exit 77).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// The framework sets its own X error handler only for applications; a test program's first window
// would otherwise end it over a harmless BadAtom.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        std::printf("SKIP: no display (run under xvfb-run)\n");
        return 77;
    }
    char pattern[] = "/tmp/ludra-test-home-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home == nullptr)
        return 2;
    setenv("HOME", home, 1);
    XSetErrorHandler(ignoreXError);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    juce::File(home).deleteRecursively();
    return result;
}
