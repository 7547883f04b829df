// The status command: one device check written as a JSON document for a script.
//
//   vlcheck status
//
// The check and its values are the status table's: the same records, tidied the same way,
// and the same time text as the table's title.
#include "codec/text_convert.h"
#include "console/check_console.h"
#ifdef VLCHECK_HAVE_JSON
#include "report/status_document.h"
#endif

void CCheckConsole::RunStatus() {
    RunDeviceCheck();
    const std::string time = NowTimestampText();
    TidyCheckResults();
#ifdef VLCHECK_HAVE_JSON
    PrintStatusDocument(m_checkResults, m_checkCostMs, time);
#else
    // A build without jsoncpp checks, but writes no document.
    (void)time;
#endif
}
