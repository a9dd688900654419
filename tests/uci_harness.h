// Runs the real engine binary over pipes for integration tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#ifndef TARVIK_BINARY
#error "TARVIK_BINARY must name the engine executable"
#endif
#ifndef TARVIK_EMULATOR
#define TARVIK_EMULATOR ""
#endif

// What the engine binary runs under: nothing natively, the emulator its
// build names (words separated by blanks) for a cross build.
inline std::vector<std::string> build_runner() {
  std::vector<std::string> words;
  std::string word;
  for (const char *p = TARVIK_EMULATOR;; p++) {
    if (*p && *p != ' ') {
      word += *p;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
    if (!*p) break;
  }
  return words;
}

class EngineProcess {
public:
  explicit EngineProcess(const std::vector<std::string> &args = {},
                         const std::vector<std::string> &runner = build_runner()) {
    signal(SIGPIPE, SIG_IGN);  // a write after the engine exited must not kill the test
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return;
    std::vector<std::string> cmd = runner;
    cmd.push_back(TARVIK_BINARY);
    cmd.insert(cmd.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (const auto &a : cmd) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    for (int fd : {in_, out_, err_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  ~EngineProcess() {
    close_input();
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_})
      if (fd >= 0) close(fd);
  }

  bool started() const { return pid_ > 0; }

  // Writes text + "\n"; false when it could not be written within the time.
  bool send(const std::string &line, int timeout_ms = 10000) {
    std::string data = line + "\n";
    size_t done = 0;
    int64_t deadline = now_ms() + timeout_ms;
    while (done < data.size()) {
      if (in_ < 0) return false;
      ssize_t n = write(in_, data.data() + done, data.size() - done);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (now_ms() >= deadline) return false;
      pump(20, true);  // keep draining output so the engine never blocks on us
    }
    return true;
  }

  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // Reads standard output until a line satisfies pred; true when found.
  // Lines read so far stay in out_lines().
  bool wait_for(const std::function<bool(const std::string &)> &pred, int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
      while (scanned_ < out_lines_.size())
        if (pred(out_lines_[scanned_++])) return true;
      int64_t left = deadline - now_ms();
      if (left <= 0) return false;
      if (!pump(int(left < 50 ? left : 50), false) && eof_out_ && eof_err_) {
        while (scanned_ < out_lines_.size())
          if (pred(out_lines_[scanned_++])) return true;
        return false;
      }
    }
  }

  bool wait_line(const std::string &exact, int timeout_ms) {
    return wait_for([&](const std::string &l) { return l == exact; }, timeout_ms);
  }

  bool wait_prefix(const std::string &prefix, int timeout_ms) {
    return wait_for([&](const std::string &l) { return l.rfind(prefix, 0) == 0; }, timeout_ms);
  }

  // Closes stdin, waits for the process to end and collects all output.
  // False on time-out (the process is then killed by the destructor).
  bool wait_exit(int timeout_ms) {
    close_input();
    int64_t deadline = now_ms() + timeout_ms;
    while (!exited_) {
      pump(20, false);
      int status;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        status_ = status;
        break;
      }
      if (now_ms() >= deadline) return false;
    }
    int64_t drain_end = now_ms() + 2000;
    while (!(eof_out_ && eof_err_) && now_ms() < drain_end) pump(50, false);
    flush_partial();
    return true;
  }

  bool exited_normally() const { return exited_ && WIFEXITED(status_); }
  int exit_code() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  const std::vector<std::string> &out_lines() const { return out_lines_; }
  const std::string &err_text() const { return err_text_; }
  std::string out_text() const {
    std::string s;
    for (const auto &l : out_lines_) s += l + "\n";
    return s + partial_;
  }
  // Lines from the next unread one on are what wait_for looks at.
  size_t mark() const { return scanned_; }

  static int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

private:
  // Reads what is available within timeout; false when nothing came.
  bool pump(int timeout_ms, bool for_write) {
    pollfd fds[3];
    int n = 0;
    if (!eof_out_) fds[n++] = {out_, POLLIN, 0};
    if (!eof_err_) fds[n++] = {err_, POLLIN, 0};
    if (for_write && in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
    if (n == 0) return false;
    if (poll(fds, nfds_t(n), timeout_ms) <= 0) return false;
    bool got = false;
    char buf[65536];
    for (int i = 0; i < n; i++) {
      if (fds[i].fd == in_ || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        if (r == 0 || (errno != EAGAIN && errno != EINTR)) (fds[i].fd == out_ ? eof_out_ : eof_err_) = true;
        continue;
      }
      got = true;
      if (fds[i].fd == err_)
        err_text_.append(buf, size_t(r));
      else
        add_out(buf, size_t(r));
    }
    return got;
  }

  void add_out(const char *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      if (p[i] == '\n') {
        out_lines_.push_back(partial_);
        partial_.clear();
      } else
        partial_ += p[i];
    }
  }

  void flush_partial() {
    if (!partial_.empty()) out_lines_.push_back(partial_);
    partial_.clear();
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool eof_out_ = false, eof_err_ = false, exited_ = false;
  int status_ = 0;
  std::vector<std::string> out_lines_;
  std::string partial_, err_text_;
  size_t scanned_ = 0;
};

struct EngineRun {
  bool finished;  // exited within the time limit
  int exit_code;
  std::vector<std::string> out;
  std::string err;
};

// Feeds the lines to a fresh engine, closes its input and waits for exit.
inline EngineRun run_engine(const std::vector<std::string> &input,
                            const std::vector<std::string> &args = {}, int timeout_ms = 30000,
                            const std::vector<std::string> &runner = build_runner()) {
  EngineProcess e(args, runner);
  for (const auto &l : input)
    if (!e.send(l)) break;
  bool done = e.wait_exit(timeout_ms);
  return {done, done ? e.exit_code() : -1, e.out_lines(), e.err_text()};
}
