// Read-only mapping of a whole file into memory.
#pragma once

#include <cstddef>
#include <cstdint>

// An open file as the system knows it (a descriptor or a handle).
typedef intptr_t FileHandle;
// What unmapping needs besides the base address.
typedef uint64_t MapHandle;

constexpr FileHandle FILE_NONE = -1;

// Whether c separates the directories of a list of them: ';' everywhere,
// and on POSIX systems ':' too, as in PATH (on Windows it belongs to drive
// names).
inline bool is_dir_list_separator(char c) {
#ifdef _WIN32
  return c == ';';
#else
  return c == ';' || c == ':';
#endif
}

// Opens an existing file for reading; FILE_NONE when it cannot be opened.
FileHandle file_open(const char *name);
void file_close(FileHandle f);
// Size in bytes of an open file, or -1 when it cannot be queried.
int64_t file_size(FileHandle f);
// Maps `size` bytes of the open file read-only. Returns null on failure.
// A zero-length file is given a non-null base with a zero handle, so that
// callers can treat it like any other too-short file.
const uint8_t *file_map(FileHandle f, int64_t size, MapHandle *handle);
void file_unmap(const uint8_t *data, MapHandle handle);
// The system's error code of the last file call that failed.
unsigned long file_error();
