// Payload text helpers: loading and saving a payload text file, and the
// checks applied to hexadecimal payload text.
//
// The file dialogs belong to the window that asks: it offers kPayloadFileName
// with kPayloadFileFilter (load) or kPayloadFileExtension (save), passes the
// chosen path here and, when these return false, shows kCannotOpenFile or
// kCannotCreateFile in a message box titled kPayloadFileCaption.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr const char* kPayloadFileName = "payload";
inline constexpr const char* kPayloadFileFilter = "Text files(*.txt) |*.txt||";
inline constexpr const char* kPayloadFileExtension = ".txt";
inline constexpr const char* kPayloadFileCaption = "File";
inline constexpr const char* kCannotOpenFile = "Cannot open file";
inline constexpr const char* kCannotCreateFile = "Cannot create file";

// Reads the file at `path` into `text`; the text ends at the first zero
// byte. False (and `text` unchanged) when the file cannot be opened or read,
// is not a regular file, or holds a text longer than `maximum` bytes (the
// packet's room): nothing is cut silently. `error` (may be null) then gets
// "<path>: <reason>".
bool LoadPayloadFile(const std::string& path, std::size_t maximum, std::string& text,
                     std::string* error = nullptr);

// Writes `text` (without a terminator) as the whole file at `path` with
// WriteWholeFile. False when the file cannot be written.
bool SavePayloadFile(const std::string& path, std::string_view text, std::string* error = nullptr);

// Writes `bytes` as the whole file at `path`, replacing an existing file
// (whose permission bits are kept). The bytes go to a temporary file beside it
// first, so a failed write leaves the old file as it was. False when it
// cannot be written, with `error` (when given) "<path>: <reason>".
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Removes every space character (' ') in place.
void RemoveBlanks(std::string& text);

// True when a character other than 0-9, a-f and A-F occurs.
bool HasNonHexChar(std::string_view text);
