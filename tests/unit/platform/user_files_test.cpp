// The state directory from the environment, private directories, and files open to others.
#include "platform/user_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// Gives each test a fresh directory under /tmp and restores HOME and XDG_STATE_HOME afterwards,
// since the state-directory test overwrites both.
class UserFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array rather
        // than a pointer to a literal.
        char pattern[] = "/tmp/vlcheck-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_directory = pattern;
        for (const char* name : {"HOME", "XDG_STATE_HOME"}) {
            const char* value = getenv(name);
            // An unset variable is saved as an empty string, so TearDown sets it back to empty
            // rather than unsetting it.
            m_saved.emplace_back(name, value != nullptr ? value : "");
        }
    }
    void TearDown() override {
        for (const auto& saved : m_saved) setenv(saved.first.c_str(), saved.second.c_str(), 1);
        // Removes the directory and everything the test made in it; the single quotes keep the
        // shell from splitting the path.
        ASSERT_EQ(system(("rm -rf '" + m_directory + "'").c_str()), 0);
    }

    int ModeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        // Keeps only the permission bits, so a directory compares equal to 0700 whatever its file
        // type bits are.
        return static_cast<int>(info.st_mode & 0777);
    }

    std::string m_directory;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(UserFilesTest, StateDirectoryFollowsTheBaseDirectoryRules) {
    struct Case {
        const char* home;
        const char* state;
        const char* expected;
    };
    // A non-empty absolute XDG_STATE_HOME wins. An empty or relative one falls back to HOME plus
    // .local/state. A trailing slash on HOME gives no doubled slash, and an empty HOME gives an
    // empty result.
    const Case cases[] = {
        {"/home/u", "/var/state", "/var/state/vlcheck"},
        {"/home/u", "", "/home/u/.local/state/vlcheck"},
        {"/home/u", "relative/state", "/home/u/.local/state/vlcheck"},  // not absolute: ignored
        {"/home/u/", nullptr, "/home/u/.local/state/vlcheck"},
        {"", nullptr, ""},
    };
    for (const Case& c : cases) {
        setenv("HOME", c.home, 1);
        if (c.state != nullptr) {
            setenv("XDG_STATE_HOME", c.state, 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
        EXPECT_EQ(platform::UserStateDirectory(), c.expected) << c.home << " " << c.state;
    }
}

TEST_F(UserFilesTest, CreatedDirectoriesAreTheOwnersOnly) {
    const std::string deep = m_directory + "/a/b/c";
    std::string error;
    ASSERT_TRUE(platform::CreatePrivateDirectories(deep, error)) << error;
    EXPECT_EQ(ModeOf(m_directory + "/a"), 0700);
    EXPECT_EQ(ModeOf(deep), 0700);
    // Asking again for directories that already exist succeeds.
    EXPECT_TRUE(platform::CreatePrivateDirectories(deep, error)) << error;  // already there

    std::ofstream(m_directory + "/file") << "x";
    // A regular file in the path makes creation fail, and the error text names the path of that
    // file.
    EXPECT_FALSE(platform::CreatePrivateDirectories(m_directory + "/file/sub", error));
    EXPECT_NE(error.find("/file"), std::string::npos) << error;
    EXPECT_FALSE(platform::CreatePrivateDirectories(m_directory + "/file", error));
}

TEST_F(UserFilesTest, FilesReadableByGroupOrOthers) {
    const std::string path = m_directory + "/token";
    std::ofstream(path) << "secret";
    const struct {
        int mode;
        bool readable;
    } cases[] = {{0600, false}, {0400, false}, {0640, true}, {0604, true}, {0620, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.mode)), 0);
        EXPECT_EQ(platform::FileReadableByOthers(path), c.readable) << std::oct << c.mode;
    }
    // A file that does not exist gives false rather than an error.
    EXPECT_FALSE(platform::FileReadableByOthers(m_directory + "/missing"));
}

}  // namespace
