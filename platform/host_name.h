// The machine's own name, as the network knows it.
#pragma once

#include <string>

namespace platform {

// The host name (gethostname on POSIX; the DNS host name on Windows), as the system gives it.
// Empty when the system gives none.
std::string HostName();

}  // namespace platform
