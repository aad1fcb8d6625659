// fileio.h: the file-system services the engine needs.
//
// Defines:
//   ReadWholeFile, WriteWholeFile          whole-file reading and writing
//   FileExists, DirectoryExists            existence tests
//   ExecutableDirectory                    folder of the running program
//   LibraryDirectory                       folder of the binary holding this code
//   ListFilesRecursive                     recursive listing of a folder
//
// Notes:
//   (1) Files are always opened in binary mode; sizes from 1 to 2147483646
//       bytes can be read whole (an empty file is a failure, as callers want
//       data).
//   (2) The listing follows symbolic links to folders but never enters a
//       folder twice (so a link loop ends), skips folders it cannot read, and
//       skips every entry whose name begins with '.'.
#pragma once

#include <string>
#include <vector>

namespace vellacore {

// Reads the whole file into *data; false (data cleared) for a missing,
// unreadable, empty or over-large file or a short read.
bool ReadWholeFile(const std::string& path, std::vector<char>* data);
// Creates or truncates the file ("wb") and writes all bytes; returns whether
// all were written and the file closed cleanly.
bool WriteWholeFile(const std::vector<char>& data, const std::string& path);
bool WriteWholeFile(const std::string& data, const std::string& path);

// True when path names an existing file or folder (following links).
bool FileExists(const std::string& path);
// True when path names an existing folder (following links).
bool DirectoryExists(const std::string& path);

// Folder holding the running executable, without a trailing '/'; empty when
// the platform cannot tell.
std::string ExecutableDirectory();
// Folder of the binary that holds this code: the shared library when the engine is loaded as
// one, else the executable. Empty when the platform cannot tell.
std::string LibraryDirectory();

// Appends to *files the paths, relative to root and joined with '/', of every
// regular file (or link to one) below root, sorted byte-wise. Returns false
// when root itself cannot be read as a folder.
bool ListFilesRecursive(const std::string& root, std::vector<std::string>* files);

}  // namespace vellacore
