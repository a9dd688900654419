// Read-only mapping of a whole file into memory.
#pragma once

#include <cstddef>
#include <cstdint>

// What unmapping needs besides the base address (the mapped length here).
typedef uint64_t MapHandle;

constexpr int FILE_NONE = -1;

// Opens an existing file for reading; FILE_NONE when it cannot be opened.
int file_open(const char *name);
void file_close(int fd);
// Size in bytes of an open file, or -1 when it cannot be queried.
int64_t file_size(int fd);
// Maps `size` bytes of the open file read-only. Returns null on failure.
// A zero-length file is given a non-null base with a zero-length handle, so
// that callers can treat it like any other too-short file.
const uint8_t *file_map(int fd, int64_t size, MapHandle *handle);
void file_unmap(const uint8_t *data, MapHandle handle);
