// The dialogue trace: when the environment variable VLCHECK_TRACE names a file, every byte
// written to and read from every port is appended to it, one line per write and per read that
// brought bytes, for people who report a modem that misbehaves:
//
//   <monotonic ms> <port> <write|read> <bytes>
//
// The bytes are escaped so that each record stays one line: printable ASCII as it is, "\\" for
// a backslash, "\r", "\n", "\t", and "\xHH" for every other byte. Without the variable nothing
// is written anywhere. The records are in the order of their stamps. A new file is readable and
// writable by its owner only, as it holds message texts and phone numbers; a file that cannot
// be opened is named once on standard error, and nothing is traced then. Both platforms'
// serial layers call these; a call never changes the thread's last error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial_port.h"

namespace platform {

enum TRACE_DIRECTION_t { TRACE_WRITE = 0, TRACE_READ = 1 };

// Names the handle after its port ("\\.\COM3" is traced as COM3) until it is closed.
void TracePortOpened(PortHandle handle, const std::string& devicePath);
void TracePortClosed(PortHandle handle);
void TracePortBytes(PortHandle handle, TRACE_DIRECTION_t direction, const void* data,
                    uint32_t size);

// One record's bytes, escaped as above.
std::string EscapeTraceBytes(const void* data, uint32_t size);

}  // namespace platform
