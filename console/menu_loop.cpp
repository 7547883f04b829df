// The interactive menu loop.
#include "console/check_console.h"

void CCheckConsole::RunInteractive() {}
