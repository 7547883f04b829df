// The batch command: send from the command line and answer with one JSON document.
//
//   vlcheck NUMBERS "TEXT"         through devices chosen automatically from the device check
//   vlcheck PORTS NUMBERS "TEXT"   through the listed ports (3 for COM3)
//
// Every argument is untrusted: the destinations and ports pass the list parsers before
// anything reaches a modem, and the text only ever travels inside an encoded message.
#include <string>
#include <vector>

#include "codec/program_texts.h"
#include "console/check_console.h"
#ifdef VLCHECK_HAVE_JSON
#include "report/error_documents.h"
#include "report/result_document.h"
#endif

void CCheckConsole::RunBatch(int argc, char** argv) {
    m_interactive = false;
    const BatchStatus status = BatchSend(argc, argv);
#ifndef VLCHECK_HAVE_JSON
    // A build without jsoncpp (VLCHECK_JSON=OFF) sends, but writes no document.
    (void)status;
#else
    switch (status) {
        case BATCH_PORT_ERROR:
            PrintErrorDocument(ERROR_DOCUMENT_PORT);
            break;
        case BATCH_NUMBER_ERROR:
            PrintErrorDocument(ERROR_DOCUMENT_NUMBER);
            break;
        case BATCH_ARGUMENT_ERROR:
            PrintErrorDocument(ERROR_DOCUMENT_ARGUMENT_COUNT);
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

    // The check runs first, so list errors are reported only after every port was probed.
    RunDeviceCheck();

    const std::vector<std::string> numbers = ParseNumberList(numbersText);
    if (numbers.empty()) {
        return BATCH_NUMBER_ERROR;
    }
    std::vector<SendTarget> targets;
    if (!SelectTargets(portsText, targets)) {
        return BATCH_PORT_ERROR;
    }
    if (text.empty()) {
        text = ConsoleText(TEXT_DEFAULT_MESSAGE);
    }
    SendToTargets(targets, numbers, text);
    return BATCH_SENT;
}
