// The whole command loop fed arbitrary bytes, one command per input line,
// searches included. The harness keeps runs short without changing what is
// exercised: "go" gets a depth cap in front and clamped limits, a search
// that only "stop" ends is stopped before the next "go" and at the end of
// the input (as a GUI would), bench and perft get small limits, and the
// Hash and Threads settings are capped after every "setoption".
#include <cctype>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "search/control.h"
#include "search/limits.h"
#include "uci/options.h"
#include "uci/settings.h"
#include "uci/startup.h"
#include "uci/uci.h"

#ifndef TARVIK_SHARED_DIR
#error "TARVIK_SHARED_DIR must name the shared data folder"
#endif

static UciState State;

// The shutdown of main, so that the leak check at exit sees a clean engine.
static void shutdown() {
  uci_state_free(&State);
  engine_shutdown();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The start-up of main, up to the command loop.
  engine_startup();
  uci_state_init(&State);
  std::atexit(shutdown);
  return 0;
}

static std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> t;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
      i++;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t')
      j++;
    if (j > i)
      t.push_back(s.substr(i, j - i));
    i = j;
  }
  return t;
}

static std::string clamp_number(const std::string &tok, long long lo, long long hi) {
  long long v = std::strtoll(tok.c_str(), nullptr, 10);
  return std::to_string(v < lo ? lo : v > hi ? hi : v);
}

static std::string rewrite_go(const std::vector<std::string> &t) {
  std::string out = "go depth 3";
  for (size_t i = 1; i < t.size(); i++) {
    out += " " + t[i];
    if (t[i] == "searchmoves") {
      for (i++; i < t.size(); i++)
        out += " " + t[i];
      break;
    }
    if (i + 1 >= t.size())
      break;
    const std::string &k = t[i];
    if (k == "depth")
      out += " " + clamp_number(t[++i], 1, 3);
    else if (k == "nodes")
      out += " " + clamp_number(t[++i], 1, 5000);
    else if (k == "movetime")
      out += " " + clamp_number(t[++i], 1, 50);
    else if (k == "wtime" || k == "btime")
      out += " " + clamp_number(t[++i], -1000, 300);
    else if (k == "winc" || k == "binc")
      out += " " + clamp_number(t[++i], -1000, 50);
  }
  return out;
}

// Sizes are capped; zero, negative and non-numeric texts go through as
// they are. A mate limit would search without end, so it becomes depth.
static std::string rewrite_bench(const std::vector<std::string> &t) {
  static const long long caps[3] = {16, 4, 1};
  std::string out = "bench";
  for (size_t i = 1; i < t.size() && i <= 5; i++) {
    std::string tok = t[i];
    if (i <= 3 && std::strtoll(tok.c_str(), nullptr, 10) > caps[i - 1])
      tok = std::to_string(caps[i - 1]);
    // Position files: only plain names in the working directory.
    if (i == 4 && tok != "default" && tok != "current" &&
        (tok.find('/') != std::string::npos || tok == "." || tok == ".."))
      tok = "no-such-file";
    if (i == 5 && tok == "mate")
      tok = "depth";
    out += " " + tok;
  }
  // Missing numbers would take the defaults (a depth-13 benchmark).
  static const char *const fill[3] = {" 16", " 1", " 1"};
  for (size_t i = t.size(); i <= 3; i++)
    out += fill[i - 1];
  return out;
}

static std::string rewrite(const std::string &line) {
  std::vector<std::string> t = split(line);
  if (t.empty())
    return line;
  if (t[0] == "go")
    return rewrite_go(t);
  if (t[0] == "bench")
    return rewrite_bench(t);
  if (t[0] == "perft" && t.size() > 1)
    return "perft " + clamp_number(t[1], -1, 3);
  if (t[0] == "setoption") {
    // The debug log writes where it is told; the fuzzer's log goes nowhere,
    // through the same code. Turning it off stays as it is.
    std::string lower = line;
    for (char &c : lower)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t name = lower.find("debug log file");
    if (name != std::string::npos) {
      size_t v = lower.find("value", name);
      std::string rest = v == std::string::npos ? "" : lower.substr(v + 5);
      rest.erase(0, rest.find_first_not_of(" \t"));
      if (!rest.empty() && rest.rfind("<empty>", 0) != 0)
        return "setoption name Debug Log File value /dev/null";
    }
    // "@TB" stands for the shared tablebase folder.
    std::string s = line;
    for (size_t p; (p = s.find("@TB")) != std::string::npos;)
      s.replace(p, 3, std::string(TARVIK_SHARED_DIR) + "/tb");
    return s;
  }
  return line;
}

static void cap_settings() {
  if (delayed_settings.tt_size > 16)
    delayed_settings.tt_size = 16;
  if (delayed_settings.num_threads > 4)
    delayed_settings.num_threads = 4;
}

static bool run(const std::string &line) {
  std::string cmd = rewrite(line);
  bool is_go = split(cmd).size() && split(cmd)[0] == "go";
  if (is_go && search_running() && (Limits.infinite || Limits.ponder))
    run("stop");
  std::vector<char> buf(cmd.begin(), cmd.end());
  buf.push_back(0);
  bool quit = uci_execute(&State, buf.data());
  cap_settings();
  return quit;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  for (int lines = 0; start <= input.size() && lines < 64; lines++) {
    size_t nl = input.find('\n', start);
    if (nl == std::string::npos)
      nl = input.size();
    std::string line = input.substr(start, nl - start);
    line = line.substr(0, line.find('\0'));  // a C string ends at a NUL
    if (run(line))
      break;
    start = nl + 1;
  }
  if (search_running() && (Limits.infinite || Limits.ponder))
    run("stop");
  search_wait();
  // Next input starts from a fresh engine state.
  options_init();
  uci_state_free(&State);
  uci_state_init(&State);
  return 0;
}
