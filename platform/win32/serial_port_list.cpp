// The port list on Windows: the registry's serial device map, whose values name one port each
// (value name: the driver's device, value data: "COM3").
#include <cstring>

#include "platform/serial_port.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

const char SERIAL_MAP_KEY[] = "Hardware\\DeviceMap\\SerialComm";

// Room for a value name and a value's data; a value that does not fit ends the list.
constexpr DWORD NAME_BUFFER_CHARS = 255;
constexpr DWORD DATA_BUFFER_BYTES = 255;

}  // namespace

std::vector<std::string> ListSerialPortNames() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, SERIAL_MAP_KEY, 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(opened));
        return names;
    }
    for (DWORD index = 0;; ++index) {
        char name[NAME_BUFFER_CHARS + 1];
        BYTE data[DATA_BUFFER_BYTES + 1];
        std::memset(name, 0, sizeof(name));
        std::memset(data, 0, sizeof(data));
        DWORD nameChars = NAME_BUFFER_CHARS;
        DWORD dataBytes = DATA_BUFFER_BYTES;
        const LONG rc =
            RegEnumValueA(key, index, name, &nameChars, nullptr, nullptr, data, &dataBytes);
        if (rc != ERROR_SUCCESS) break;
        // The data is read as a NUL-terminated text; the extra zeroed byte ends it when the
        // stored value carries no terminator of its own.
        names.emplace_back(reinterpret_cast<const char*>(data));
    }
    RegCloseKey(key);
    SetLastError(0);
    return names;
}

}  // namespace platform
