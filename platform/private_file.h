// Files that hold private data (message texts and phone numbers, as the dialogue trace does):
// a new one is readable and writable by its owner only where the system keeps such
// permissions (mode 0600 on POSIX; on Windows it gets the default security of its folder,
// which is already the user's own for the places such files go).
#pragma once

#include <cstdio>

namespace platform {

// Opens `path` for appending in binary mode, creating it when it does not exist. An existing
// file keeps the permissions it has. Null on failure, with errno saying why.
std::FILE* OpenPrivateFileForAppend(const char* path);

}  // namespace platform
