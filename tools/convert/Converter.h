#pragma once

#include "ConvertOptions.h"

#include <iosfwd>

// Runs the engine over one audio file and writes what it produced.
class Converter
{
  public:
    Converter(std::ostream& out, std::ostream& err) : out(out), err(err) {}

    // Returns the process exit status.
    int run(const ConvertOptions& options);

  private:
    int fail(const juce::String& message);
    int savePresetOnly(const ConvertOptions& options);

    std::ostream& out;
    std::ostream& err;
};
