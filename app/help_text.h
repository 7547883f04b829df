// The help text and the version line.
#pragma once

// The maker's banner in bright green, an empty line, the nine lines of usage, then one line
// for each command beyond them (status, read).
void PrintHelp();

// "1.7版本 编译时间 ", build date and time, "  编译器版本" and the compiler's version number.
void PrintVersion();

// The compiler's version as one decimal number: major * 10000 + minor * 100 + patch for GCC
// and for clang (from clang's own macros, not the GCC version clang claims), _MSC_VER for
// Microsoft's compiler, 0 for any other.
long CompilerVersionNumber();
