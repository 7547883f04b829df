// The help text and the version line, written in the console code page.
#include "app/help_text.h"

#include <iostream>

#include "codec/program_texts.h"
#include "console/console_output.h"

void PrintHelp() {
    PrintGreen(ConsoleText(TEXT_HELP_BANNER));
    std::cout << '\n' << '\n';
    const TEXT_ID_t lines[] = {TEXT_HELP_LINE_1, TEXT_HELP_LINE_2, TEXT_HELP_LINE_3,
                               TEXT_HELP_LINE_4, TEXT_HELP_LINE_5, TEXT_HELP_LINE_6,
                               TEXT_HELP_LINE_7, TEXT_HELP_LINE_8, TEXT_HELP_LINE_9,
                               // The commands that came after the nine lines, one line each.
                               TEXT_HELP_LINE_STATUS, TEXT_HELP_LINE_READ, TEXT_HELP_LINE_SERVE};
    for (TEXT_ID_t line : lines) std::cout << ConsoleText(line) << '\n';
    std::cout.flush();
}

long CompilerVersionNumber() {
#if defined(__clang__)
    return __clang_major__ * 10000L + __clang_minor__ * 100L + __clang_patchlevel__;
#elif defined(__GNUC__)
    return __GNUC__ * 10000L + __GNUC_MINOR__ * 100L + __GNUC_PATCHLEVEL__;
#elif defined(_MSC_VER)
    return _MSC_VER;
#else
    return 0;
#endif
}

void PrintVersion() {
    std::cout << ConsoleText(TEXT_VERSION_PREFIX) << __DATE__ << ' ' << __TIME__
              << ConsoleText(TEXT_VERSION_COMPILER) << CompilerVersionNumber() << '\n';
    std::cout.flush();
}
