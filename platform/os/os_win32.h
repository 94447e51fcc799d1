#pragma once
// Windows only: the system header with its lean settings, and the text conversions between our UTF-8
// and the system's UTF-16 and ANSI code page (implemented in os_win32.cpp).

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

// text in UTF-16: UTF-8, or text in the ANSI code page where it is not valid UTF-8 (names that older
// files stored that way). Thread: any.
std::wstring osWideText(const std::string& text);
// UTF-16 text in UTF-8. Thread: any.
std::string osUtf8Text(const std::wstring& text);
// UTF-8 text in the ANSI code page (letters it lacks become the system's replacement), and back; for
// the system's ANSI interfaces. Thread: any.
std::string osAnsiText(const std::string& utf8);
std::string osUtf8FromAnsi(const std::string& ansi);
