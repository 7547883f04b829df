// The check's rules for the values of its records.
#pragma once

#include "records/check_record.h"

// The values a record shows (SIM card number, speed, serial number, signal, module name,
// operator) are modem text for tables, documents and terminals: each ends at its first line
// end, and any other control character in it is dropped. identifyText, which the drivers match
// as the module sent it, stays as it is.
void KeepValuesPrintable(DeviceCheckRecord& record);

// The SIM card number, signal and serial number as the status table shows them: quotes and
// blanks around them taken away, up to three wrappings deep.
void TidyCheckValues(DeviceCheckRecord& record);
