// One attempt at the exclusive open, as each platform's serial layer makes it. The waiting of
// OpenPortExclusive (port_wait.cpp) is built on it; nothing else calls it.
#pragma once

#include <string>

#include "platform/serial_port.h"

namespace platform {

// Opens the port exclusively, or fails with the thread's last error set. `heldByVlcheck` tells
// whether it failed because another VLCheck holds the port: the one holder worth waiting for.
PortHandle OpenPortOnce(const std::string& devicePath, bool& heldByVlcheck);

}  // namespace platform
