// The read command: the messages stored on the listed devices, read as the menu reads them
// and written as one JSON document for a script. Nothing is deleted.
//
//   vlcheck read PORTS    3 for COM3, or a list: 3,4
//
// The port list passes the batch command's parser; a list that is not valid, or of which the
// check found no port, gets the batch command's port error document. The check probes the
// listed ports only.
#include <string>
#include <vector>

#include "app/commands.h"
#include "console/check_console.h"
#include "console/parallel_targets.h"
#include "records/received_messages.h"
#ifdef VLCHECK_HAVE_JSON
#include "report/error_documents.h"
#include "report/read_document.h"
#endif

namespace {

void PrintPortError() {
#ifdef VLCHECK_HAVE_JSON
    PrintErrorDocument(ERROR_DOCUMENT_PORT);
#endif
}

}  // namespace

void RunReadCommand(CCheckConsole& console, const std::string& portsText) {
    // A list that names no port cannot become valid through the check: refused at once.
    const std::vector<std::string> ports = console.ParsePortList(portsText);
    if (ports.empty()) {
        PrintPortError();
        return;
    }
    // Only the listed ports are opened: a run through other ports never meets this one.
    console.RunListedPortsCheck(ports);
    // The menu reads from the records the status table has tidied.
    console.TidyCheckResults();
    std::vector<SendTarget> targets;
    if (!console.SelectTargets(portsText, targets)) {
        PrintPortError();
        return;
    }
    // Every device is read at once, as the menu reads them; the document keeps the list order.
    std::vector<TargetMessages> reads(targets.size());
    RunTargetsInParallel(
        PortPathsOf(targets),
        [&](std::size_t i) { reads[i] = console.ReadTargetMessages(targets[i]); },
        [&](std::size_t i, const WorkOutcome& outcome) {
            if (outcome.threw) reads[i] = FaultedRead(targets[i], outcome);
        });
#ifdef VLCHECK_HAVE_JSON
    PrintReadDocument(reads);
#endif
}
