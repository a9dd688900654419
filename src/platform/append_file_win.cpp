#include <io.h>
#include <windows.h>

#include "platform/append_file.h"

// Named pipes and devices open without waiting here; they are refused
// afterwards, as everything that is not a file on disk.
FILE *append_file_open(const char *name, bool *not_regular) {
  *not_regular = false;
  FILE *f = fopen(name, "a");
  if (!f)
    return nullptr;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  if (GetFileType(h) != FILE_TYPE_DISK) {
    *not_regular = true;
    fclose(f);
    return nullptr;
  }
  return f;
}
