// Splitting a command line into words: blanks and two kinds of quotes, nothing else.
#include "gateway/command_words.h"

bool SplitCommandWords(const std::string& text, std::vector<std::string>& words,
                       std::string& error) {
    words.clear();
    std::string word;
    bool inWord = false;  // a word has begun (an empty quoted one counts)
    char quote = 0;       // the open quote, 0 outside quotes
    for (char c : text) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != 0) {
        error = std::string("a ") + (quote == '"' ? "double" : "single") + " quote is not closed";
        words.clear();
        return false;
    }
    if (inWord) words.push_back(word);
    if (words.empty()) {
        error = "no command in it";
        return false;
    }
    return true;
}
