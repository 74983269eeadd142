#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// What the application answers on its command line before anything starts (no window, no audio
// device): --help and --version print and end it; with other arguments it starts as usual.
namespace ApplicationCommandLine
{
extern const char* const helpText;

// The exit status when the arguments were answered on out; nothing when the application starts.
std::optional<int> answer(const std::vector<std::string>& arguments, std::ostream& out);
} // namespace ApplicationCommandLine
