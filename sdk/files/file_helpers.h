#pragma once
// Path text helpers and small whole-file services. The path helpers work on
// the text alone and accept both '/' and '\' as folder separators, so paths of
// either platform style can be taken apart.

#include <string>
#include <system_error>

// Lower-cased text after the last '.' that follows the last separator; empty
// when there is none. A dot in the first place does not start an extension.
std::wstring GetExtension(std::wstring path);
std::string GetExtension(std::string path);

// The path without its extension and its dot; unchanged when it has none.
std::wstring StripExtension(const std::wstring& path);

// The text after the last separator; unchanged when there is none.
std::wstring StripPath(const std::wstring& path);

// Splits a path into file name (no extension), folder (with its trailing
// separator) and lower-cased extension.
void decompose_filename(const std::wstring& path, std::wstring& filename, std::wstring& folder,
                        std::wstring& extension);

// Whether the file can be opened for reading. False for empty text.
bool FileExists(const std::wstring& path);

// Reads the whole file. `text` is emptied when the file cannot be opened, is
// not a regular file, its size cannot be learned, or the read fails.
void FileToString(const std::string& path, std::string& text);

// Creates the folder and every missing parent. True when a folder was created,
// false when it existed already; other failures throw
// std::filesystem::filesystem_error. Not for the audio thread.
bool CreateFolderRecursive(std::wstring path);

// The same without throwing on file-system failures: false with `error` set.
bool CreateFolderRecursive(std::wstring path, std::error_code& error);
