// The host name on POSIX.
#include "platform/host_name.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string HostName() {
#if defined(HOST_NAME_MAX)
    char name[HOST_NAME_MAX + 1] = {};
#else
    char name[256] = {};
#endif
    // A name that does not fit may come back cut and without its terminator: the last byte
    // stays zero.
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return std::string(name);
}

}  // namespace platform
