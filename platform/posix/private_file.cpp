// Private files on POSIX: created with mode 0600 (less whatever the umask takes away), so that
// no other user can read them, whatever the umask would have let through.
#include "platform/private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::FILE* OpenPrivateFileForAppend(const char* path) {
    constexpr mode_t OWNER_READ_WRITE = 0600;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, OWNER_READ_WRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "ab");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

}  // namespace platform
