#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FILE *append_file_open(const char *name, bool *not_regular) {
  *not_regular = false;
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    *not_regular = errno == ENXIO;  // a FIFO that nobody reads
    return nullptr;
  }
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    *not_regular = true;
    close(fd);
    return nullptr;
  }
  // Writes to the file itself may wait as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE *f = fdopen(fd, "a");
  if (!f)
    close(fd);
  return f;
}
