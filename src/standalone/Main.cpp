/*
 * Lets ApplicationCommandLine answer the arguments first and exits with its status. Only when it
 * returns no status does the JUCE application start, with createInstance set by hand.
 */
#include "standalone/ApplicationCommandLine.h"
#include "standalone/LudraStandaloneFilterApp.h"

#include <iostream>

JUCE_CREATE_APPLICATION_DEFINE(LudraStandaloneFilterApp)

int main(int argc, char* argv[])
{
    if (const auto status = ApplicationCommandLine::answer({argv + 1, argv + argc}, std::cout))
        return *status;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
