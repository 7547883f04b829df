// Private files on Windows: a new file takes the security of its folder, as every file the
// C runtime creates does.
#include "platform/private_file.h"

namespace platform {

std::FILE* OpenPrivateFileForAppend(const char* path) {
    return std::fopen(path, "ab");
}

}  // namespace platform
