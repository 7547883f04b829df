// The status command: one device check written as a JSON document for a script.
//
//   vlcheck status
//
// The check and its values are the status table's: the same records, tidied the same way,
// and the same time text as the table's title.
#include "app/commands.h"
#include "codec/text_convert.h"
#include "console/check_console.h"
#ifdef VLCHECK_HAVE_JSON
#include "report/status_document.h"
#endif

void RunStatusCommand(CCheckConsole& console) {
    console.RunDeviceCheck();
    const std::string time = NowTimestampText();
    console.TidyCheckResults();
#ifdef VLCHECK_HAVE_JSON
    PrintStatusDocument(console.CheckResults(), console.CheckCostMs(), time);
#else
    // A build without jsoncpp checks, but writes no document.
    (void)time;
#endif
}
