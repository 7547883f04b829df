// The user's files on POSIX: the XDG base directory rules for the state directory, mkdir with
// mode 0700, and the mode bits of a file.
#include "platform/user_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string UserStateDirectory() {
    // The base directory rules ignore a variable that is empty or not an absolute path.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return JoinPath(state, "vlcheck");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return JoinPath(home, ".local/state/vlcheck");
    return std::string();
}

bool CreatePrivateDirectories(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no directory named";
        return false;
    }
    // Every prefix that ends before a separator, then the whole path.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return false;
        }
        if (end == std::string::npos) break;
    }
    if (!IsDirectory(path)) {
        error = path + ": not a directory";
        return false;
    }
    return true;
}

bool FileReadableByOthers(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

}  // namespace platform
