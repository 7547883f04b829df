// The words of a command line given as one option (--on-receive "COMMAND"), split the way the
// gateway documents it and without a shell, so that nothing in the option (and nothing in a
// message) is ever expanded or run by one:
//
//   - blanks (spaces and tabs) separate words;
//   - double quotes or single quotes group what they hold into a word, blanks and the other
//     quote included; quoted and unquoted pieces next to each other make one word ("a"'b'c is
//     abc), and "" is an empty word;
//   - nothing else is special: no variables, globs, redirections, pipes or backslash escapes,
//     so a Windows path keeps its backslashes (C:\hooks\sms.exe).
#pragma once

#include <string>
#include <vector>

// The words of `text`; false with the reason in `error` for a quote left open or a text
// without a word.
bool SplitCommandWords(const std::string& text, std::vector<std::string>& words,
                       std::string& error);
