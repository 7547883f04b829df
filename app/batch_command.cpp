// The batch command: send from the command line and answer with one JSON document.
//
//   vlcheck NUMBERS "TEXT"         through devices chosen automatically from the device check
//   vlcheck PORTS NUMBERS "TEXT"   through the listed ports (3 for COM3)
//
// Every argument is untrusted: the destinations and ports pass the list parsers before
// anything reaches a modem, and the text only ever travels inside an encoded message, once it
// is known to be valid in the console code page. A port list names the only ports the run
// opens, so that runs through other ports never meet this one.
//
// SIGINT or SIGTERM (Ctrl-C or Ctrl-Break on Windows) during a run ends no exchange half-way:
// the message in progress is finished, the rest are reported "Not Sent", the document is
// written, and the exit code is 130 or 143 (main).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/commands.h"
#include "codec/program_texts.h"
#include "console/check_console.h"
#include "platform/code_page.h"
#include "platform/stop_signal.h"
#ifdef VLCHECK_HAVE_JSON
#include "report/document_values.h"
#include "report/error_documents.h"
#include "report/result_document.h"
#endif

namespace {

enum BATCH_STATUS_t : int32_t {
    BATCH_PORT_ERROR = 0,  // with the console's "No Such Port" records when the list was valid
    BATCH_NUMBER_ERROR = 1,
    BATCH_ARGUMENT_ERROR = 2,
    BATCH_SENT = 3,
    BATCH_TEXT_ERROR = 4,  // the text is not valid in the console code page (textErrorOffset)
    BATCH_NO_PORT = 5,     // no port list, and the check found no port at all
};

BATCH_STATUS_t BatchSend(CCheckConsole& console, int argc, char** argv,
                         std::size_t& textErrorOffset) {
    std::string portsText;
    std::string numbersText;
    std::string text;
    if (argc == 3) {
        numbersText = argv[1];
        text = console.ExtractQuotedText(argv[2]);
    } else if (argc == 4) {
        portsText = argv[1];
        numbersText = argv[2];
        text = console.ExtractQuotedText(argv[3]);
    } else {
        return BATCH_ARGUMENT_ERROR;
    }

    // A port argument, even an empty or blank one, is a port list: one that names no port is
    // refused before any port is opened, never widened to every port.
    const bool portsListed = argc == 4;
    const std::vector<std::string> ports = console.ParsePortList(portsText);
    if (portsListed && ports.empty()) {
        return BATCH_PORT_ERROR;
    }

    // The check runs first, so the other errors are reported only after the ports were probed.
    if (portsListed) {
        console.RunListedPortsCheck(ports);
    } else {
        console.RunDeviceCheck();
    }

    const std::vector<std::string> numbers = console.ParseNumberList(numbersText);
    if (numbers.empty()) {
        return BATCH_NUMBER_ERROR;
    }
    std::vector<SendTarget> targets;
    if (!console.SelectTargets(portsText, targets)) {
        // None of the listed ports is on this machine: the document names each of them.
        console.SendToTargets(targets, numbers, text);
        return BATCH_PORT_ERROR;
    }
    if (targets.empty()) {
        return BATCH_NO_PORT;
    }
    if (platform::FindInvalidByte(text, textErrorOffset)) {
        return BATCH_TEXT_ERROR;
    }
    if (text.empty()) {
        text = ConsoleText(TEXT_DEFAULT_MESSAGE);
    }
    console.SendToTargets(targets, numbers, text);
    return BATCH_SENT;
}

}  // namespace

void RunBatchCommand(CCheckConsole& console, int argc, char** argv) {
    console.SetInteractive(false);
    platform::InstallStopHandlers();
    std::size_t textErrorOffset = 0;  // the first invalid byte of a refused text
    const BATCH_STATUS_t status = BatchSend(console, argc, argv, textErrorOffset);
#ifndef VLCHECK_HAVE_JSON
    // A build without jsoncpp (VLCHECK_JSON=OFF) sends, but writes no document.
    (void)status;
    (void)textErrorOffset;
#else
    switch (status) {
        case BATCH_PORT_ERROR:
            PrintErrorDocument(ERROR_DOCUMENT_PORT, console.SendResults());
            break;
        case BATCH_NUMBER_ERROR:
            PrintErrorDocument(ERROR_DOCUMENT_NUMBER);
            break;
        case BATCH_ARGUMENT_ERROR:
            PrintErrorDocument(ERROR_DOCUMENT_ARGUMENT_COUNT);
            break;
        case BATCH_TEXT_ERROR:
            WriteDocument(TextErrorDocumentText(platform::ConsoleCodePageName(), textErrorOffset));
            break;
        case BATCH_NO_PORT:
            PrintErrorDocument(ERROR_DOCUMENT_NO_PORT);
            break;
        case BATCH_SENT:
            BuildResultJson(console.SendResults());
            break;
    }
#endif
}
