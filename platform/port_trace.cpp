#include "platform/port_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/private_file.h"

namespace platform {
namespace {

// The trace file, opened at the first record of a process whose VLCHECK_TRACE names one, and
// the port names of the open handles; one mutex keeps the records of the probe threads whole.
struct TraceState {
    std::mutex mutex;
    bool opened = false;
    std::FILE* file = nullptr;
    std::map<PortHandle, std::string> ports;
};

TraceState& Trace() {
    static TraceState state;
    return state;
}

// Called with the mutex held. False when no trace is wanted or its file cannot be opened. The
// file is opened once per process, at the first record; a file that cannot be opened is named
// on standard error that once, and nothing is traced.
bool TraceFileReady(TraceState& state) {
    if (!state.opened) {
        state.opened = true;
        const char* path = std::getenv("VLCHECK_TRACE");
        if (path != nullptr && path[0] != '\0') {
            state.file = OpenPrivateFileForAppend(path);
            if (state.file == nullptr) {
                std::fprintf(stderr,
                             "vlcheck: the dialogue trace file VLCHECK_TRACE=%s cannot "
                             "be opened: %s\n",
                             path, std::strerror(errno));
                std::fflush(stderr);
            }
        }
    }
    return state.file != nullptr;
}

bool TraceWanted() {
    const char* path = std::getenv("VLCHECK_TRACE");
    return path != nullptr && path[0] != '\0';
}

}  // namespace

std::string EscapeTraceBytes(const void* data, uint32_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string escaped;
    escaped.reserve(size);
    for (uint32_t i = 0; i < size; ++i) {
        const unsigned char byte = bytes[i];
        switch (byte) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    escaped += static_cast<char>(byte);
                } else {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                    escaped += hex;
                }
        }
    }
    return escaped;
}

void TracePortOpened(PortHandle handle, const std::string& devicePath) {
    if (!TraceWanted()) return;
    // A path of the port list is traced by its port name, any other path as it stands.
    const bool listed = devicePath.compare(0, DEVICE_PATH_PREFIX_LENGTH, DEVICE_PATH_PREFIX) == 0;
    const std::string name = listed ? PortNameOf(devicePath) : devicePath;
    TraceState& state = Trace();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.ports[handle] = name;
}

void TracePortClosed(PortHandle handle) {
    if (!TraceWanted()) return;
    TraceState& state = Trace();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.ports.erase(handle);
}

void TracePortBytes(PortHandle handle, TRACE_DIRECTION_t direction, const void* data,
                    uint32_t size) {
    if (size == 0 || data == nullptr || !TraceWanted()) return;
    const int32_t lastError = LastErrorCode();
    const std::string escaped = EscapeTraceBytes(data, size);
    TraceState& state = Trace();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Stamped inside the lock: the records are written in the order of their stamps.
        const uint64_t now = MonotonicMs();
        if (TraceFileReady(state)) {
            const auto port = state.ports.find(handle);
            const std::string name = port != state.ports.end() ? port->second : "?";
            std::fprintf(state.file, "%llu %s %s %s\n", static_cast<unsigned long long>(now),
                         name.c_str(), direction == TRACE_WRITE ? "write" : "read",
                         escaped.c_str());
            std::fflush(state.file);
        }
    }
    SetLastErrorCode(lastError);
}

}  // namespace platform
