/*
 * Maps regular files read-only, with the mapped length as the handle because munmap needs it. A
 * mapping outlives its descriptor, so the file may be closed first.
 */
#include "platform/file_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static const uint8_t EmptyFile[8] = {};

int file_open(const char *name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FILE_NONE;
  struct stat sb;
  // Directories open fine but cannot be mapped; treat them as absent.
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return FILE_NONE;
  }
  return fd;
}

void file_close(int fd) {
  if (fd >= 0) close(fd);
}

int64_t file_size(int fd) {
  struct stat sb;
  if (fstat(fd, &sb) != 0) return -1;
  return int64_t(sb.st_size);
}

const uint8_t *file_map(int fd, int64_t size, MapHandle *handle) {
  if (size < 0) return nullptr;
  // mmap rejects a zero length, so an empty file gets a static block and handle 0.
  if (size == 0) {
    *handle = 0;
    return EmptyFile;
  }
  void *p = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  *handle = MapHandle(size);
  return static_cast<const uint8_t *>(p);
}

void file_unmap(const uint8_t *data, MapHandle handle) {
  // Handle 0 marks EmptyFile, which was never mapped and must not reach munmap.
  if (data && handle) munmap(const_cast<uint8_t *>(data), size_t(handle));
}
