// The commands the entry point runs besides the menu, each a caller of the console's public
// operations: the batch send, the status document and the read document.
#pragma once

#include <string>

class CCheckConsole;

// `vlcheck NUMBERS "TEXT"` and `vlcheck PORTS NUMBERS "TEXT"` (argv as main has it).
void RunBatchCommand(CCheckConsole& console, int argc, char** argv);

// `vlcheck status`.
void RunStatusCommand(CCheckConsole& console);

// `vlcheck read PORTS`.
void RunReadCommand(CCheckConsole& console, const std::string& portsText);
