// <windows.h> for the Win32 platform layer, without its macros that share a name with our own
// declarations (winbase.h's PARITY_* flags of COMMPROP, which none of this layer uses).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef PARITY_NONE
#undef PARITY_ODD
#undef PARITY_EVEN
#undef PARITY_MARK
#undef PARITY_SPACE
