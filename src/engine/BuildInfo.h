#pragma once

// What the about panel, the application and ludra-convert --version name.
namespace buildinfo
{
// The project's version, "major.minor.patch"; set once, in the top CMakeLists.txt.
extern const char* const version;
// Eight hexadecimal digits: the commit the program was built from, read at each build.
extern const char* const identifier;
} // namespace buildinfo
