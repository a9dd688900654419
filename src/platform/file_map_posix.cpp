#include "platform/file_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

static const uint8_t EmptyFile[8] = {};

FileHandle file_open(const char *name) {
  // Without O_NONBLOCK opening a FIFO waits for a writer, for ever.
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return FILE_NONE;
  struct stat sb;
  // Directories and FIFOs open but cannot be mapped; treat them as absent.
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return FILE_NONE;
  }
  return fd;
}

void file_close(FileHandle f) {
  if (f >= 0)
    close(int(f));
}

int64_t file_size(FileHandle f) {
  struct stat sb;
  if (fstat(int(f), &sb) != 0)
    return -1;
  return int64_t(sb.st_size);
}

const uint8_t *file_map(FileHandle f, int64_t size, MapHandle *handle) {
  if (size < 0)
    return nullptr;
  if (size == 0) {
    *handle = 0;
    return EmptyFile;
  }
  void *p = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, int(f), 0);
  if (p == MAP_FAILED)
    return nullptr;
  *handle = MapHandle(size);  // the length munmap needs
  return static_cast<const uint8_t *>(p);
}

void file_unmap(const uint8_t *data, MapHandle handle) {
  if (data && handle)
    munmap(const_cast<uint8_t *>(data), size_t(handle));
}

unsigned long file_error() { return (unsigned long)errno; }
