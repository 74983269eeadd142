#pragma once

#include "ScannerArguments.h"

// One run of LudraScanner: examines the installed plug-ins of the chosen formats and keeps the output
// list and the progress file current, so that a run that dies on a plug-in can be continued by the
// next one. Returns the program's exit status.
int runPluginScan(const ScannerArguments& arguments);
