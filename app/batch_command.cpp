// The batch command: send from the command line and answer with one JSON document.
#include "console/check_console.h"
#include "report/error_documents.h"

void CCheckConsole::RunBatch(int argc, char** argv) {
    (void)argv;
    m_interactive = false;
    // Destinations and text, or ports, destinations and text.
    const int arguments = argc - 1;
    if (arguments != 2 && arguments != 3) {
        PrintErrorDocument(ERROR_DOCUMENT_ARGUMENT_COUNT);
        return;
    }
}
