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
#include <string>
#include <vector>

#include "codec/program_texts.h"
#include "console/check_console.h"
#include "platform/code_page.h"
#include "platform/stop_signal.h"
#ifdef VLCHECK_HAVE_JSON
#include "report/document_values.h"
#include "report/error_documents.h"
#include "report/result_document.h"
#endif

void CCheckConsole::RunBatch(int argc, char** argv) {
    m_interactive = false;
    platform::InstallStopHandlers();
    const BatchStatus status = BatchSend(argc, argv);
#ifndef VLCHECK_HAVE_JSON
    // A build without jsoncpp (VLCHECK_JSON=OFF) sends, but writes no document.
    (void)status;
#else
    switch (status) {
        case BATCH_PORT_ERROR:
            PrintErrorDocument(ERROR_DOCUMENT_PORT, m_sendResults);
            break;
        case BATCH_NUMBER_ERROR:
            PrintErrorDocument(ERROR_DOCUMENT_NUMBER);
            break;
        case BATCH_ARGUMENT_ERROR:
            PrintErrorDocument(ERROR_DOCUMENT_ARGUMENT_COUNT);
            break;
        case BATCH_TEXT_ERROR:
            WriteDocument(
                TextErrorDocumentText(platform::ConsoleCodePageName(), m_textErrorOffset));
            break;
        case BATCH_NO_PORT:
            PrintErrorDocument(ERROR_DOCUMENT_NO_PORT);
            break;
        case BATCH_SENT:
            BuildResultJson(m_sendResults);
            break;
    }
#endif
}

BatchStatus CCheckConsole::BatchSend(int argc, char** argv) {
    std::string portsText;
    std::string numbersText;
    std::string text;
    if (argc == 3) {
        numbersText = argv[1];
        text = ExtractQuotedText(argv[2]);
    } else if (argc == 4) {
        portsText = argv[1];
        numbersText = argv[2];
        text = ExtractQuotedText(argv[3]);
    } else {
        return BATCH_ARGUMENT_ERROR;
    }

    // A port argument, even an empty or blank one, is a port list: one that names no port is
    // refused before any port is opened, never widened to every port.
    const bool portsListed = argc == 4;
    const std::vector<std::string> ports = ParsePortList(portsText);
    if (portsListed && ports.empty()) {
        return BATCH_PORT_ERROR;
    }

    // The check runs first, so the other errors are reported only after the ports were probed.
    if (portsListed) {
        RunListedPortsCheck(ports);
    } else {
        RunDeviceCheck();
    }

    const std::vector<std::string> numbers = ParseNumberList(numbersText);
    if (numbers.empty()) {
        return BATCH_NUMBER_ERROR;
    }
    std::vector<SendTarget> targets;
    if (!SelectTargets(portsText, targets)) {
        // None of the listed ports is on this machine: the document names each of them.
        SendToTargets(targets, numbers, text);
        return BATCH_PORT_ERROR;
    }
    if (targets.empty()) {
        return BATCH_NO_PORT;
    }
    if (platform::FindInvalidByte(text, m_textErrorOffset)) {
        return BATCH_TEXT_ERROR;
    }
    if (text.empty()) {
        text = ConsoleText(TEXT_DEFAULT_MESSAGE);
    }
    SendToTargets(targets, numbers, text);
    return BATCH_SENT;
}
