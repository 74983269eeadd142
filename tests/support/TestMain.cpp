// Test entry point for the tests that use JUCE: a message manager exists and
// the home folder is a fresh temporary one, so nothing touches the real
// "Music/Ludra" folder.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/ludra-test-home-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home == nullptr)
        return 2;
    setenv("HOME", home, 1);

    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    juce::File(home).deleteRecursively();
    return result;
}
