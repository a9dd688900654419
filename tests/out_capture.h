// What the engine writes on its output channel while an OutCapture lives,
// caught through the channel's target rather than the process's descriptors.
#pragma once

#include <cstdio>
#include <string>

#include "platform/out.h"

class OutCapture {
public:
  OutCapture() : file_(tmpfile()), previous_(out_set_target(file_)) {}
  ~OutCapture() {
    out_set_target(previous_);
    if (file_)
      fclose(file_);
  }
  OutCapture(const OutCapture &) = delete;
  OutCapture &operator=(const OutCapture &) = delete;

  // Everything written so far; the capture goes on.
  std::string text() const {
    std::string t;
    if (!file_)
      return t;
    out_lock();  // no writer half-way through a line
    fflush(file_);
    long end = ftell(file_);
    rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0)
      t.append(buf, n);
    fseek(file_, end, SEEK_SET);
    out_unlock();
    return t;
  }

private:
  FILE *file_;
  FILE *previous_;
};

// What f writes on the output channel.
template <class F> std::string captured(F f) {
  OutCapture cap;
  f();
  return cap.text();
}
