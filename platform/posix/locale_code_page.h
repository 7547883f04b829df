// POSIX only: how the console code page follows the locale, and a way for tests to run the
// conversions under a chosen code page.
#pragma once

#include <string>

namespace platform {

// The iconv name of the code page that the locale variables name, taken from the first one
// that is set and not empty (LC_ALL, LC_CTYPE, LANG), from its codeset ("zh_CN.GBK": GBK).
// The GBK family gives "CP936" (Windows' code page 936), "GBK" where iconv lacks that name.
// No variable, "C", "POSIX", a locale without a codeset, UTF-8 and any codeset iconv does
// not know give "UTF-8". The locale itself need not be installed. Null means not set.
std::string CodePageFromLocale(const char* lcAll, const char* lcCtype, const char* lang);

// Makes `name` (an iconv name) the console code page for the rest of the process; false,
// and nothing changes, when iconv cannot convert it. The program itself never calls this.
bool SetConsoleCodePageName(const std::string& name);

}  // namespace platform
