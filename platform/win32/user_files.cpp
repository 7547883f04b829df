// The user's files on Windows: %LOCALAPPDATA% for the state, directories made with the
// inherited access list of the user's profile. Paths are UTF-8 here and wide for the system.
#include "platform/user_files.h"

#include <string>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], units);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], bytes,
                        nullptr, nullptr);
    return utf8;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string SystemText(DWORD code) {
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace

std::string UserStateDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return std::string();
    return JoinPath(Utf8(std::wstring(buffer, length)), "VLCheck");
}

bool CreatePrivateDirectories(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no directory named";
        return false;
    }
    // Every prefix that ends before a separator, then the whole path; a drive ("C:") and the
    // prefixes of a share name exist or fail as they are.
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && !IsSeparator(path[end])) continue;
        const std::wstring part = Wide(path.substr(0, end));
        if (part.empty() || part.back() == L':' || IsDirectory(part)) continue;
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            const DWORD code = GetLastError();
            if (end < path.size()) continue;  // a prefix (\\server) may not be creatable
            error = path + ": " + SystemText(code);
            return false;
        }
    }
    if (!IsDirectory(Wide(path))) {
        error = path + ": not a directory";
        return false;
    }
    return true;
}

bool FileReadableByOthers(const std::string&) {
    return false;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (directory.empty() || IsSeparator(directory.back())) return directory + name;
    return directory + "\\" + name;
}

}  // namespace platform
