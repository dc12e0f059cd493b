// The debug console: the trace channel of the link core.
//
// Trace text is written only while the console is open; while it is closed
// DbgPrintf returns at once without formatting anything. The console is a
// sink: the workbench points it at its console window; without a sink the
// text goes to standard error. No trace is ever written to a file.
//
// Each DbgPrintf call formats into one line buffer of 1036 characters (at
// most 1035 characters of text, the rest is cut) and hands the text to the
// sink under one lock, so text from several threads never interleaves within
// a call. Callers never pass key material (encryption keys, access codes) to
// DbgPrintf.
//
// All functions are safe from any thread. The sink runs under the console
// lock: it must return quickly, and trace it writes itself is dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

inline constexpr std::size_t kDbgLineBufferSize = 1036;                  // characters
inline constexpr std::size_t kDbgMaxLineLength = kDbgLineBufferSize - 1;  // 1035 characters

using DbgConsoleSink = std::function<void(std::string_view text)>;

// Closes the console, empties the line buffer and sends output to standard
// error again. Called once at program start.
void DbgInit();

// Opens the console; opening an open console changes nothing.
void DbgOpenConsole();
// Closes the console; further trace is dropped until it is opened again.
void DbgCloseConsole();
bool DbgIsConsoleOpen();

// Where the open console's text goes; an empty sink restores standard error.
void DbgSetConsoleSink(DbgConsoleSink sink);

// printf-style trace; nothing happens while the console is closed.
void DbgPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
