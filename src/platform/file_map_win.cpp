#include <windows.h>

#include "platform/file_map.h"

static const uint8_t EmptyFile[8] = {};

static HANDLE handle_of(FileHandle f) { return reinterpret_cast<HANDLE>(f); }

// INVALID_HANDLE_VALUE is -1, which is FILE_NONE. Directories cannot be
// opened this way, so they count as absent, as do pipes and devices, which
// cannot be mapped.
FileHandle file_open(const char *name) {
  HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return FILE_NONE;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return FILE_NONE;
  }
  return reinterpret_cast<FileHandle>(h);
}

void file_close(FileHandle f) {
  if (f != FILE_NONE)
    CloseHandle(handle_of(f));
}

int64_t file_size(FileHandle f) {
  LARGE_INTEGER size;
  return GetFileSizeEx(handle_of(f), &size) ? int64_t(size.QuadPart) : -1;
}

// The view keeps the file open; the handle kept is the mapping object's.
const uint8_t *file_map(FileHandle f, int64_t size, MapHandle *handle) {
  if (size < 0)
    return nullptr;
  if (size == 0) {  // a mapping of an empty file cannot be made
    *handle = 0;
    return EmptyFile;
  }
  HANDLE mapping = CreateFileMappingA(handle_of(f), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping)
    return nullptr;
  void *p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, SIZE_T(size));
  if (!p) {
    DWORD err = GetLastError();
    CloseHandle(mapping);
    SetLastError(err);
    return nullptr;
  }
  *handle = MapHandle(reinterpret_cast<uintptr_t>(mapping));
  return static_cast<const uint8_t *>(p);
}

void file_unmap(const uint8_t *data, MapHandle handle) {
  if (!data || !handle)
    return;
  UnmapViewOfFile(data);
  CloseHandle(reinterpret_cast<HANDLE>(uintptr_t(handle)));
}

unsigned long file_error() { return GetLastError(); }
