// Runs the real engine binary over pipes for integration tests.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <chrono>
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
    if (!word.empty())
      words.push_back(word);
    word.clear();
    if (!*p)
      break;
  }
  return words;
}

// How long a test waits for a line or an exit that must come: long enough
// for a loaded machine, so that running out of it means a hang.
constexpr int HANG_GUARD_MS = 60000;

class EngineProcess {
public:
  // runner: what the binary runs under (a cross build's emulator), POSIX only.
  explicit EngineProcess(const std::vector<std::string> &args = {},
                         const std::vector<std::string> &runner = build_runner()) {
    start(args, runner);
  }

  ~EngineProcess() {
    close_input();
    kill_and_reap();
  }

  EngineProcess(const EngineProcess &) = delete;
  EngineProcess &operator=(const EngineProcess &) = delete;

  bool started() const { return started_; }
#ifndef _WIN32
  // What the system knows the process by, for looking at it from outside.
  long pid() const { return long(pid_); }
#endif

  // Writes text + "\n"; false when it could not be written within the time.
  bool send(const std::string &line, int timeout_ms = 10000) {
    return write_all(line + "\n", timeout_ms);
  }

  void close_input();

  // Reads standard output until a line satisfies pred; true when found.
  // Lines read so far stay in out_lines().
  bool wait_for(const std::function<bool(const std::string &)> &pred, int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
      while (scanned_ < out_lines_.size())
        if (pred(out_lines_[scanned_++]))
          return true;
      int64_t left = deadline - now_ms();
      if (left <= 0)
        return false;
      if (!pump(int(left < 50 ? left : 50), false) && eof_out_ && eof_err_) {
        while (scanned_ < out_lines_.size())
          if (pred(out_lines_[scanned_++]))
            return true;
        return false;
      }
    }
  }

  // Reads until standard error holds text at least count times: the engine's
  // diagnostics travel on their own pipe, so readyok can overtake them.
  bool wait_err(const std::string &text, int count, int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
      int n = 0;
      for (size_t at = err_text_.find(text); at != std::string::npos;
           at = err_text_.find(text, at + 1))
        n++;
      if (n >= count)
        return true;
      int64_t left = deadline - now_ms();
      if (left <= 0)
        return false;
      if (!pump(int(left < 50 ? left : 50), false) && eof_out_ && eof_err_)
        return false;
    }
  }

  bool wait_line(const std::string &exact, int timeout_ms) {
    return wait_for([&](const std::string &l) { return l == exact; }, timeout_ms);
  }

  bool wait_prefix(const std::string &prefix, int timeout_ms) {
    return wait_for([&](const std::string &l) { return l.rfind(prefix, 0) == 0; }, timeout_ms);
  }

  // uci and its answer: the identification and the options are out.
  bool handshake(int timeout_ms = HANG_GUARD_MS) {
    return send("uci") && wait_line("uciok", timeout_ms);
  }

  // isready and its answer: every command before it has been read and done.
  bool ready(int timeout_ms = HANG_GUARD_MS) {
    return send("isready") && wait_line("readyok", timeout_ms);
  }

  // Closes stdin, waits for the process to end and collects all output.
  // False on time-out (the process is then killed by the destructor).
  bool wait_exit(int timeout_ms) {
    close_input();
    int64_t deadline = now_ms() + timeout_ms;
    while (!exited_) {
      pump(20, false);
      if (reap())
        break;
      if (now_ms() >= deadline)
        return false;
    }
    int64_t drain_end = now_ms() + 2000;
    while (!(eof_out_ && eof_err_) && now_ms() < drain_end)
      pump(50, false);
    flush_partial();
    return true;
  }

  bool exited_normally() const;
  int exit_code() const;
  const std::vector<std::string> &out_lines() const { return out_lines_; }
  const std::string &err_text() const { return err_text_; }
  std::string out_text() const {
    std::string s;
    for (const auto &l : out_lines_)
      s += l + "\n";
    return s + partial_;
  }
  // Lines from the next unread one on are what wait_for looks at.
  size_t mark() const { return scanned_; }

  static int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

private:
  void start(const std::vector<std::string> &args, const std::vector<std::string> &runner);
  bool write_all(const std::string &data, int timeout_ms);
  // Reads what is available within timeout; false when nothing came.
  bool pump(int timeout_ms, bool for_write);
  // True once the process has ended (then exited_ and the status are set).
  bool reap();
  void kill_and_reap();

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
    if (!partial_.empty())
      out_lines_.push_back(partial_);
    partial_.clear();
  }

  bool started_ = false;
  bool eof_out_ = false, eof_err_ = false, exited_ = false;
  std::vector<std::string> out_lines_;
  std::string partial_, err_text_;
  size_t scanned_ = 0;

#ifdef _WIN32
  // Anonymous pipes cannot be polled, so a thread per output pipe reads
  // into a buffer that pump() takes from.
  void reader(HANDLE h, bool is_err) {
    char buf[65536];
    DWORD n;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
      std::lock_guard<std::mutex> lock(io_mutex_);
      (is_err ? err_buf_ : out_buf_).append(buf, n);
      io_cv_.notify_all();
    }
    std::lock_guard<std::mutex> lock(io_mutex_);
    (is_err ? err_done_ : out_done_) = true;
    io_cv_.notify_all();
  }

  HANDLE process_ = nullptr, in_ = nullptr, out_ = nullptr, err_ = nullptr;
  DWORD status_ = 0;
  std::thread out_thread_, err_thread_;
  std::mutex io_mutex_;
  std::condition_variable io_cv_;
  std::string out_buf_, err_buf_;
  bool out_done_ = false, err_done_ = false;
#else
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int status_ = 0;
#endif
};

#ifdef _WIN32

// Arguments as the C runtime of the child splits them again.
inline std::string quote_argument(const std::string &a) {
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos)
    return a;
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      backslashes++;
      continue;
    }
    q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, '\\');
  return q + "\"";
}

inline void EngineProcess::start(const std::vector<std::string> &args,
                                 const std::vector<std::string> &) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE child_in, child_out, child_err;
  if (!CreatePipe(&child_in, &in_, &sa, 1 << 20))
    return;
  if (!CreatePipe(&out_, &child_out, &sa, 1 << 20) || !CreatePipe(&err_, &child_err, &sa, 1 << 20))
    return;
  for (HANDLE h : {in_, out_, err_})
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  std::string cmd = quote_argument(TARVIK_BINARY);
  for (const auto &a : args) {
    cmd += ' ';
    cmd += quote_argument(a);
  }
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  si.hStdError = child_err;
  PROCESS_INFORMATION pi;
  started_ = CreateProcessA(TARVIK_BINARY, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &si, &pi);
  for (HANDLE h : {child_in, child_out, child_err})
    CloseHandle(h);
  if (!started_) {
    eof_out_ = eof_err_ = exited_ = true;
    return;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  out_thread_ = std::thread([this] { reader(out_, false); });
  err_thread_ = std::thread([this] { reader(err_, true); });
}

// The pipe holds a megabyte and the readers keep draining the engine's
// output, so a write never waits for long.
inline bool EngineProcess::write_all(const std::string &data, int) {
  DWORD n;
  return in_ && WriteFile(in_, data.data(), DWORD(data.size()), &n, nullptr) && n == data.size();
}

inline void EngineProcess::close_input() {
  if (in_)
    CloseHandle(in_);
  in_ = nullptr;
}

inline bool EngineProcess::pump(int timeout_ms, bool) {
  std::unique_lock<std::mutex> lock(io_mutex_);
  auto ready = [&] {
    return !out_buf_.empty() || !err_buf_.empty() || (out_done_ && !eof_out_) ||
           (err_done_ && !eof_err_);
  };
  io_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  bool got = !out_buf_.empty() || !err_buf_.empty();
  add_out(out_buf_.data(), out_buf_.size());
  err_text_ += err_buf_;
  out_buf_.clear();
  err_buf_.clear();
  eof_out_ = out_done_;
  eof_err_ = err_done_;
  return got;
}

inline bool EngineProcess::reap() {
  if (!process_ || WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
    return false;
  GetExitCodeProcess(process_, &status_);
  exited_ = true;
  return true;
}

inline void EngineProcess::kill_and_reap() {
  if (process_ && !exited_) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
  }
  if (out_thread_.joinable())
    out_thread_.join();
  if (err_thread_.joinable())
    err_thread_.join();
  for (HANDLE h : {process_, out_, err_})
    if (h)
      CloseHandle(h);
  process_ = out_ = err_ = nullptr;
}

// A crash ends a Windows process with an exception code as its exit code.
inline bool EngineProcess::exited_normally() const { return exited_ && status_ < 0xC0000000u; }
inline int EngineProcess::exit_code() const { return exited_ ? int(status_) : -1; }

#else

inline void EngineProcess::start(const std::vector<std::string> &args,
                                 const std::vector<std::string> &runner) {
  signal(SIGPIPE, SIG_IGN);  // a write after the engine exited must not kill the test
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err))
    return;
  std::vector<std::string> cmd = runner;
  cmd.push_back(TARVIK_BINARY);
  cmd.insert(cmd.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (const auto &a : cmd)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      close(fd);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  started_ = pid_ > 0;
  for (int fd : {in_, out_, err_})
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

inline bool EngineProcess::write_all(const std::string &data, int timeout_ms) {
  size_t done = 0;
  int64_t deadline = now_ms() + timeout_ms;
  while (done < data.size()) {
    if (in_ < 0)
      return false;
    ssize_t n = write(in_, data.data() + done, data.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    if (now_ms() >= deadline)
      return false;
    pump(20, true);  // keep draining output so the engine never blocks on us
  }
  return true;
}

inline void EngineProcess::close_input() {
  if (in_ >= 0)
    close(in_);
  in_ = -1;
}

inline bool EngineProcess::pump(int timeout_ms, bool for_write) {
  pollfd fds[3];
  int n = 0;
  if (!eof_out_)
    fds[n++] = {out_, POLLIN, 0};
  if (!eof_err_)
    fds[n++] = {err_, POLLIN, 0};
  if (for_write && in_ >= 0)
    fds[n++] = {in_, POLLOUT, 0};
  if (n == 0)
    return false;
  if (poll(fds, nfds_t(n), timeout_ms) <= 0)
    return false;
  bool got = false;
  char buf[65536];
  for (int i = 0; i < n; i++) {
    if (fds[i].fd == in_ || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
      continue;
    ssize_t r = read(fds[i].fd, buf, sizeof buf);
    if (r <= 0) {
      if (r == 0 || (errno != EAGAIN && errno != EINTR))
        (fds[i].fd == out_ ? eof_out_ : eof_err_) = true;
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

inline bool EngineProcess::reap() {
  int status;
  if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_)
    return false;
  exited_ = true;
  status_ = status;
  return true;
}

inline void EngineProcess::kill_and_reap() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {out_, err_})
    if (fd >= 0)
      close(fd);
}

inline bool EngineProcess::exited_normally() const { return exited_ && WIFEXITED(status_); }
inline int EngineProcess::exit_code() const {
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

#endif

struct EngineRun {
  bool finished;  // exited within the time limit
  int exit_code;
  std::vector<std::string> out;
  std::string err;
};

// Feeds the lines to a fresh engine, closes its input and waits for exit.
inline EngineRun run_engine(const std::vector<std::string> &input,
                            const std::vector<std::string> &args = {},
                            int timeout_ms = HANG_GUARD_MS,
                            const std::vector<std::string> &runner = build_runner()) {
  EngineProcess e(args, runner);
  for (const auto &l : input)
    if (!e.send(l))
      break;
  bool done = e.wait_exit(timeout_ms);
  return {done, done ? e.exit_code() : -1, e.out_lines(), e.err_text()};
}
