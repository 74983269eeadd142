#pragma once

#include <juce_core/juce_core.h>

#include <string>

// What the libraries the converter uses (the MP3 decoder, the LV2 loader) print to standard error, taken
// in hand: inside a Capture those lines go to the capturing thread instead of the terminal, for the
// converter to say in its own words or leave out. The converter's own messages (std::cerr, descriptor
// 2) never pass through here, so none is lost or reordered, and each thread captures only what its own
// calls print: batch workers do not see each other's.
namespace LibraryMessages
{
// Call once in main() before any thread starts: the C library's `stderr` stream becomes one that
// passes text through to descriptor 2 unless the writing thread is capturing.
void install();

// Captures what library calls on this thread print while it exists; nests.
class Capture
{
  public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The complete lines captured so far, taken out.
    juce::StringArray takeLines();

  private:
    std::string text;
    std::string* outer;
};

// A line of the MP3 decoder (mpg123) in the converter's words; empty when it is not worth a word (its
// notes about the stream).
juce::String decoderLine(const juce::String& line);
} // namespace LibraryMessages
