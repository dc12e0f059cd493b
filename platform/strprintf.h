// printf into a std::string, of any length.
#pragma once

#include <cstdarg>
#include <string>

std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VStrPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
