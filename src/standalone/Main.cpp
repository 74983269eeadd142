#include "standalone/LudraStandaloneFilterApp.h"

START_JUCE_APPLICATION(LudraStandaloneFilterApp)
