// The user's own files: where the program keeps its state, directories only their owner may
// enter, and whether a file is open to other users.
#pragma once

#include <string>

namespace platform {

// The program's state directory: $XDG_STATE_HOME/vlcheck when that variable holds an absolute
// path, else $HOME/.local/state/vlcheck; %LOCALAPPDATA%\VLCheck on Windows. Empty when the
// environment names none of these.
std::string UserStateDirectory();

// Creates the directory and its missing parents; each directory it creates may be entered by
// its owner only (0700 on POSIX; on Windows the user's profile already keeps others out).
// True when the directory exists afterwards; else false, with the system's text in `error`.
bool CreatePrivateDirectories(const std::string& path, std::string& error);

// True when users other than its owner may read the file (its group or others bits on POSIX).
// False where that cannot be told (a missing file; Windows, whose access lists are not read).
bool FileReadableByOthers(const std::string& path);

// The directory and the name joined with the system's separator.
std::string JoinPath(const std::string& directory, const std::string& name);

}  // namespace platform
