// The host name on Windows: the computer's DNS host name (without its domain).
#include "platform/host_name.h"

#include "platform/win32/windows_api.h"

namespace platform {

std::string HostName() {
    char name[256] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return std::string();
    return std::string(name, size < sizeof name ? size : sizeof name - 1);
}

}  // namespace platform
