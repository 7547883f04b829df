// The words of --on-receive: blanks separate, quotes group, nothing else is special.
#include "gateway/command_words.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(CommandWords, SplitTable) {
    const struct {
        const char* text;
        Words words;
    } cases[] = {
        {"hook", {"hook"}},
        {"  /usr/bin/hook\t--a  b ", {"/usr/bin/hook", "--a", "b"}},
        {"hook 'two words' \"and more\"", {"hook", "two words", "and more"}},
        {"hook \"it's\" 'say \"hi\"'", {"hook", "it's", "say \"hi\""}},
        {"hook \"\" ''", {"hook", "", ""}},
        {"hook a\"b c\"'d'", {"hook", "ab cd"}},
        // Nothing a shell would expand or interpret is touched.
        {"hook $HOME *.txt ; rm -rf / | cat > x `id` $(id) ~",
         {"hook", "$HOME", "*.txt", ";", "rm", "-rf", "/", "|", "cat", ">", "x", "`id`", "$(id)",
          "~"}},
        {"C:\\hooks\\sms.exe \"C:\\Program Files\\x\\\"",
         {"C:\\hooks\\sms.exe", "C:\\Program Files\\x\\"}},
    };
    // Quoted and unquoted pieces with no blank between them join into one word, so a"b c"'d' gives
    // "ab cd". A backslash is plain text, even just before a closing double quote.
    for (const auto& c : cases) {
        Words words;
        std::string error;
        // ASSERT_TRUE ends the whole test at the first row that fails to split.
        ASSERT_TRUE(SplitCommandWords(c.text, words, error)) << c.text << ": " << error;
        EXPECT_EQ(words, c.words) << c.text;
    }
}

TEST(CommandWords, Refusals) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "no command"},
        {" \t ", "no command"},
        {"hook 'open", "single quote is not closed"},
        {"hook \"open 'x'", "double quote is not closed"},
    };
    for (const auto& c : cases) {
        // words starts out non-empty, so the test sees that a refusal clears it and does not leave
        // old content behind.
        Words words{"left over"};
        std::string error;
        EXPECT_FALSE(SplitCommandWords(c.text, words, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_TRUE(words.empty());
    }
}

}  // namespace
