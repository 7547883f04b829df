// The bearer token: what a token file may hold, and which Authorization headers match.
#include "gateway/bearer_token.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace {

// Each test gets its own empty file from mkstemp, which Write fills and TearDown removes.
class TokenFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkstemp replaces the XXXXXX in place, so pattern holds the real path afterwards. The
        // descriptor is closed because Write reopens the file by its path.
        char pattern[] = "/tmp/vlcheck-token-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        m_path = pattern;
    }
    void TearDown() override { unlink(m_path.c_str()); }

    void Write(const std::string& content) {
        // The file is truncated and written in binary mode, so each row starts from an empty file
        // and its bytes, CRs included, land exactly as given.
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << content;
    }

    std::string m_path;
};

TEST_F(TokenFileTest, TheTokenIsTheFilesOneWord) {
    const struct {
        std::string content;
        const char* token;  // null: refused
    } cases[] = {
        {"s3cr3t-T0ken_+/=\n", "s3cr3t-T0ken_+/="},
        {"  tok\r\n\r\n", "tok"},
        {"", nullptr},
        {" \n\t\n", nullptr},
        {"two words\n", nullptr},
        {"line\nline\n", nullptr},
        {"caf\xc3\xa9\n", nullptr},
        {std::string(MAX_TOKEN_FILE_BYTES, 'a'), ""},
        {std::string(MAX_TOKEN_FILE_BYTES + 1, 'a'), nullptr},
    };
    // A file of exactly MAX_TOKEN_FILE_BYTES letters is accepted and one byte more is refused. The
    // row's empty expected token marks a size check in place of a text comparison.
    for (const auto& c : cases) {
        Write(c.content);
        std::string token;
        std::string error;
        const bool read = ReadTokenFile(m_path, token, error);
        EXPECT_EQ(read, c.token != nullptr) << c.content.substr(0, 40);
        if (!read) {
            // A refusal names the file's path but must not repeat its content; when the content is
            // longer than four bytes, its first four bytes must not appear in the error.
            EXPECT_NE(error.find(m_path), std::string::npos) << error;
            // The refusal never shows the file's content.
            if (c.content.size() > 4) {
                EXPECT_EQ(error.find(c.content.substr(0, 4)), std::string::npos) << error;
            }
        } else if (*c.token != '\0') {
            EXPECT_EQ(token, c.token);
        } else {
            EXPECT_EQ(token.size(), MAX_TOKEN_FILE_BYTES);
        }
    }
    std::string token;
    std::string error;
    // A path that does not exist is refused as well.
    EXPECT_FALSE(ReadTokenFile(m_path + ".missing", token, error));
}

TEST(BearerToken, AuthorizationHeaders) {
    const std::string token = "s3cr3t";
    const struct {
        const char* header;
        bool matches;
    } cases[] = {
        {"Bearer s3cr3t", true},  {"bearer s3cr3t", true},   {"BEARER s3cr3t", true},
        {"Bearer s3cr3", false},  {"Bearer s3cr3t ", false}, {"Bearer s3cr3ts3cr3t", false},
        {"Bearer S3CR3T", false}, {"Bearer  s3cr3t", false}, {"Basic s3cr3t", false},
        {"s3cr3t", false},        {"Bearer ", false},        {"", false},
    };
    // The scheme word matches in any case. The token must match exactly, with a single space
    // before it and nothing after it.
    for (const auto& c : cases)
        EXPECT_EQ(AuthorizationMatches(c.header, token), c.matches) << c.header;
    // An empty token never matches, even a header that carries exactly an empty token.
    EXPECT_FALSE(AuthorizationMatches("Bearer ", ""));
}

}  // namespace
