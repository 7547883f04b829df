// The gateway's Win32 platform files: private folders made with their missing parents, and a
// stop request that wakes its waiter. (The default state directory and Ctrl-C are tried on
// `VLCheck.exe serve` itself in gateway_compare.py.)
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/stop_signal.h"
#include "platform/user_files.h"
#include "platform/win32/windows_api.h"

namespace {

// A folder under the temporary directory that does not exist yet; its name is Chinese, so the
// UTF-8 paths go through their wide conversions.
std::string NewTemporaryFolder() {
    char temporary[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(MAX_PATH + 1, temporary);
    EXPECT_GT(length, 0u);
    return std::string(temporary, length) + "vlcheck-\xE7\xBD\x91\xE5\x85\xB3-" +
           std::to_string(GetCurrentProcessId());
}

std::wstring Wide(const std::string& utf8) {
    wchar_t wide[MAX_PATH + 1] = {};
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide, MAX_PATH);
    return wide;
}

bool IsDirectory(const std::string& utf8) {
    const DWORD attributes = GetFileAttributesW(Wide(utf8).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST(WinUserFiles, MakesMissingParentsAndRefusesAPathThroughAFile) {
    const std::string root = NewTemporaryFolder();
    const std::string nested = platform::JoinPath(platform::JoinPath(root, "a"), "b");
    std::string error;
    ASSERT_TRUE(platform::CreatePrivateDirectories(nested, error)) << error;
    EXPECT_TRUE(IsDirectory(nested));
    EXPECT_TRUE(platform::CreatePrivateDirectories(nested + "\\", error)) << error;  // exists

    const std::string file = platform::JoinPath(root, "file");
    const HANDLE handle = CreateFileW(Wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    error.clear();
    EXPECT_FALSE(platform::CreatePrivateDirectories(platform::JoinPath(file, "sub"), error));
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_FALSE(platform::CreatePrivateDirectories(file, error));

    DeleteFileW(Wide(file).c_str());
    for (const std::string& folder : {nested, platform::JoinPath(root, "a"), root}) {
        EXPECT_TRUE(RemoveDirectoryW(Wide(folder).c_str())) << folder;
    }
}

TEST(WinStopSignal, AStopAskedFromAnotherThreadWakesTheWaiter) {
    ASSERT_TRUE(platform::InstallStopHandlers());
    EXPECT_FALSE(platform::WaitForStop(20));
    std::thread asker([] {
        platform::SleepMs(50);
        platform::RequestStop();
    });
    const uint64_t start = platform::MonotonicMs();
    EXPECT_TRUE(platform::WaitForStop(60000));
    EXPECT_LT(platform::MonotonicMs() - start, 30000u);  // woken, not timed out
    asker.join();
    EXPECT_TRUE(platform::StopRequested());
    EXPECT_EQ(platform::StopSignal(), 0);  // no signal asked for it
}

}  // namespace
