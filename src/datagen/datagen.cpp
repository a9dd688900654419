/*
 * Plays training games on worker threads and appends their records to one file until the requested
 * number is written. datagen_start fills the shared Run, then starts the workers and a monitor;
 * each worker plays whole games with its own board, searcher and random stream and hands the
 * records to write_records, which serialises them. A full file, a failure, an interrupt or
 * datagen_stop raises the abort flag, which workers and their searches share. The monitor joins
 * the workers and closes the file, and datagen_wait joins the monitor. genfens stands apart: it
 * prints distinct openings on the calling thread and does not touch Run.
 */
#include "datagen/datagen.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "platform/clock.h"
#include "platform/interrupt.h"
#include "platform/out.h"
#include "platform/thread.h"
#include "search/solo.h"
#include "search/thread_pool.h"

namespace {

constexpr int PROGRESS_MS = 5000;
// Much shorter than the progress interval, so that an interrupt or the end of the last worker is
// noticed soon.
constexpr int POLL_MS = 50;

// Shared by the command loop, the workers and the monitor. The configuration, game settings and
// book are filled before the threads start and only read afterwards; the counters are atomic
// because they are read without the file mutex.
struct Run {
  DatagenConfig cfg;
  GameSettings game;
  std::vector<std::string> book;
  FILE *file = nullptr;
  Mutex file_mutex;
  // The searchers are given its address, so a Run must outlive its workers.
  std::atomic<uint8_t> abort{0};
  std::atomic<uint64_t> written{0}, searched{0}, nodes{0}, games{0}, results[3]{};
  std::atomic<uint64_t> ends[GAME_END_KINDS]{};
  // Workers that have not finished; the monitor leaves its loop at 0.
  std::atomic<int> active{0};
  std::atomic<bool> write_failed{false};
  // end_ms stays 0 during the run; once set, it freezes the elapsed time.
  int64_t start_ms = 0, end_ms = 0;
  ThreadHandle *workers[MAX_THREADS] = {};
  ThreadHandle *monitor = nullptr;
};

// Kept after the end so that datagen_totals can still report; the next start deletes it.
Run *run;           // the running or last run
bool run_unjoined;  // started and not yet waited for (command loop only)

struct ArgKey {
  const char *name;
  const char *help;
};
// Feeds the help text alone. A new key also needs its branch in datagen_parse, and a changed
// default a matching change here and in DatagenConfig.
const ArgKey KEYS[] = {
    {"positions", "records to write (1000000)"},
    {"threads", "games played at once, one thread each (1)"},
    {"nodes", "node limit per move, looked at every 256 nodes after depth 1 (5000)"},
    {"seed", "seed of the random choices; one thread and a seed give one file (1)"},
    {"out", "output file, overwritten (tarvik.tvd)"},
    {"book", "EPD/FEN file of openings, or None (None)"},
    {"plies", "random legal plies played from the opening position (8)"},
    {"chess960", "1: Chess960 start positions when there is no book (0)"},
    {"hash", "table of each thread in MB (4)"},
    {"opening_score", "most a short search may score an opening, internal units (300)"},
    {"skip", "plies from the game's start that are never written (16)"},
};

// strtoull would take signs and leading blanks, so anything but digits is refused first. 19 digits
// always fit 64 bits, so the conversion cannot overflow. out is left alone on failure.
bool read_u64(const std::string &v, uint64_t lo, uint64_t hi, uint64_t *out) {
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 19)
    return false;
  uint64_t x = std::strtoull(v.c_str(), nullptr, 10);
  if (x < lo || x > hi)
    return false;
  *out = x;
  return true;
}

}  // namespace

// Built on the first call; the static string keeps the returned pointer valid. Names are padded to
// 16 columns, so a key must not be longer than that.
const char *datagen_usage() {
  static std::string text;
  if (text.empty())
    for (const ArgKey &k : KEYS)
      text += std::string("  ") + k.name + std::string(16 - strlen(k.name), ' ') + k.help + "\n";
  return text.c_str();
}

// Pairs are applied as they are read: a repeated key takes its last value, and after a failure c
// may already be partly changed.
bool datagen_parse(const char *args, DatagenConfig *c, std::string *error) {
  std::istringstream in(args);
  std::string key, value;
  while (in >> key) {
    if (!(in >> value)) {
      *error = "no value for " + key;
      return false;
    }
    // The int fields are read through x and assigned even when the reading failed; the test of ok
    // below then rejects the whole line.
    uint64_t x = 0;
    bool ok = true;
    if (key == "positions")
      ok = read_u64(value, 1, UINT64_MAX >> 8, &c->positions);
    else if (key == "threads")
      ok = read_u64(value, 1, MAX_THREADS, &x), c->threads = int(x);
    else if (key == "nodes")
      ok = read_u64(value, 1, 100000000, &c->nodes);
    else if (key == "seed")
      ok = read_u64(value, 0, UINT64_MAX >> 1, &c->seed);
    else if (key == "out")
      c->out = value;
    else if (key == "book")
      c->book = value == "None" || value == "none" ? "" : value;
    else if (key == "plies")
      ok = read_u64(value, 0, 100, &x), c->plies = int(x);
    else if (key == "chess960")
      ok = read_u64(value, 0, 1, &x), c->chess960 = x;
    else if (key == "hash")
      ok = read_u64(value, 1, 4096, &x), c->hash_mb = int(x);
    else if (key == "opening_score")
      ok = read_u64(value, 0, 32000, &x), c->opening_score = int(x);
    else if (key == "skip")
      ok = read_u64(value, 0, 1000, &x), c->skip = int(x);
    else {
      *error = "unknown datagen key " + key;
      return false;
    }
    if (!ok) {
      *error = "bad value for " + key + ": " + value;
      return false;
    }
  }
  return true;
}

// The settings keep the pointer to the book, so the vector must outlive them. The braces follow
// the field order of OpeningSettings, whose last field makes the level check use the same node
// limit as a move.
static GameSettings game_settings(const DatagenConfig &c, const std::vector<std::string> *book) {
  GameSettings g;
  g.opening = {book, c.plies, c.chess960, c.opening_score, c.nodes};
  g.adjudication = c.adjudication;
  g.nodes = c.nodes;
  g.skip_plies = c.skip;
  return g;
}

// Appends a finished game's records, cut at the requested count; the file
// gets whole records in one write each.
static void write_records(const std::vector<Record> &recs) {
  mutex_lock(&run->file_mutex);
  // Read under the lock, so no other worker can add records between this and the update. With 1000
  // wanted and 950 done, a game of 80 records is cut to 50.
  const uint64_t done = run->written;
  uint64_t n = recs.size();
  if (done + n > run->cfg.positions)
    n = run->cfg.positions - done;
  if (n && !run->write_failed) {
    // The flush is part of the test: fwrite may only fill the buffer, and a full disk would then
    // show up at the flush.
    bool ok = std::fwrite(recs.data(), RECORD_SIZE, n, run->file) == n && !std::fflush(run->file);
    if (!ok) {
      run->write_failed = true;
      run->abort = 1;
    } else {
      // Raised only after a successful write, so the count never runs ahead of the file.
      run->written += n;
    }
  }
  // A worker that finished its game before seeing the flag still gets here; its n is then 0 and
  // nothing more is written.
  if (run->written >= run->cfg.positions)
    run->abort = 1;
  mutex_unlock(&run->file_mutex);
}

static void worker(int idx) {
  // The search gets the same flag as the loop below, so that a stop need not wait for a game to
  // end.
  SearchThread *searcher = solo_create(run->cfg.hash_mb, &run->abort);
  if (!searcher) {
    std::fprintf(stderr, "datagen: no memory for thread %d\n", idx);
    run->abort = 1;
    // Each way out of this function has to lower the count once, or the monitor would wait
    // forever.
    run->active--;
    return;
  }
  GameBoard *board = new GameBoard(run->game);
  // A stream for each index keeps the threads from playing the same games. With several threads
  // the order of games in the file still depends on timing.
  Rng rng = Rng::stream(run->cfg.seed, uint64_t(idx));
  std::vector<Record> recs;
  while (!run->abort) {
    recs.clear();
    GameOutcome o = play_game(board, searcher, &rng, run->game, &recs);
    // Leaves before the records are written or anything is counted, so an unfinished game adds
    // nothing to the file or the totals.
    if (o.end == END_ABORTED)
      break;
    if (o.end == END_NO_OPENING) {
      std::fprintf(stderr, "datagen: no opening found within the score limit\n");
      run->abort = 1;
      break;
    }
    run->searched += uint64_t(o.searched);
    run->nodes += o.nodes;
    write_records(recs);
    run->games++;
    run->results[o.result]++;
    run->ends[o.end]++;
  }
  delete board;
  solo_free(searcher);
  run->active--;
}

static void print_progress(bool final) {
  const DatagenTotals t = datagen_totals();
  const double rate = t.seconds > 0 ? double(t.written) / t.seconds : 0;
  // Clamped because the subtraction is unsigned and would wrap to a huge number.
  const uint64_t left = run->cfg.positions - std::min(t.written, run->cfg.positions);
  std::fprintf(stderr,
               "datagen%s: %" PRIu64 " positions (%.1f%%), %" PRIu64 " games (+%" PRIu64
               " =%" PRIu64 " -%" PRIu64
               "), %.0f positions/s, %.1f%% of searched kept, %.0f nodes a move, %.0f nodes/s, ",
               final ? " done" : "", t.written,
               100.0 * double(t.written) / double(run->cfg.positions), t.games,
               t.results[RESULT_WHITE_WINS], t.results[RESULT_DRAW], t.results[RESULT_BLACK_WINS],
               rate, t.searched ? 100.0 * double(t.written) / double(t.searched) : 0.0,
               t.searched ? double(t.nodes) / double(t.searched) : 0.0,
               t.seconds > 0 ? double(t.nodes) / t.seconds : 0.0);
  if (final) {
    std::fprintf(stderr, "%.1f s\ndatagen games ended by", t.seconds);
    // Stops before END_ABORTED, which the workers never count.
    for (int i = 0; i < END_ABORTED; i++)
      std::fprintf(stderr, "%s %s %" PRIu64, i ? "," : "", GameEndName[i], uint64_t(run->ends[i]));
    std::fprintf(stderr, "\n");
  } else if (rate > 0)
    std::fprintf(stderr, "%.0f s left\n", double(left) / rate);
  else
    std::fprintf(stderr, "time left unknown\n");
}

static void monitor(int) {
  int64_t next = now() + PROGRESS_MS;
  while (run->active > 0) {
    // Only raises the flag; the loop goes on until the workers have seen it and left.
    if (interrupt_requested())
      run->abort = 1;
    int64_t t = now();
    if (t >= next) {
      print_progress(false);
      // Counted from now, not from the missed time, so a delay is not followed by a burst of
      // lines.
      next = t + PROGRESS_MS;
    }
    thread_sleep_ms(POLL_MS);
  }
  // active reaches 0 shortly before the threads return. After the joins nobody else uses the file,
  // so it can be closed without the mutex.
  for (int i = 0; i < run->cfg.threads; i++)
    thread_join(run->workers[i]);
  // Set before the final report, so that its rates and the later totals use the same duration.
  run->end_ms = now();
  std::fclose(run->file);
  run->file = nullptr;
  if (run->write_failed)
    std::fprintf(stderr, "datagen: writing %s failed\n", run->cfg.out.c_str());
  print_progress(true);
}

bool datagen_start(const DatagenConfig &c, std::string *error) {
  // The threads of an earlier run work through the global pointer, so they must be gone before it
  // is deleted.
  datagen_wait();
  delete run;
  run = new Run();
  run->cfg = c;
  if (!c.book.empty() && !book_load(c.book.c_str(), &run->book, error))
    return false;
  run->file = std::fopen(c.out.c_str(), "wb");
  if (!run->file) {
    *error = "cannot write " + c.out;
    return false;
  }
  // Takes the address of the Run's own book, not of a local one, since the workers read it long
  // after this function returns.
  run->game = game_settings(run->cfg, &run->book);
  mutex_init(&run->file_mutex);
  solo_run_setup();
  interrupt_catch(true);
  run->start_ms = now();
  // Set in full before the first thread starts. Counting up as threads start could let the monitor
  // see 0 and end early, or lose the decrement of a quick worker.
  run->active = c.threads;
  for (int i = 0; i < c.threads; i++)
    run->workers[i] = thread_start(worker, i);
  run->monitor = thread_start(monitor, 0);
  run_unjoined = true;
  return true;
}

bool datagen_running() { return run_unjoined; }

void datagen_wait() {
  if (!run_unjoined)
    return;
  // Covers the workers as well, since the monitor joins them before it returns. Only then may the
  // mutex go.
  thread_join(run->monitor);
  interrupt_catch(false);
  mutex_destroy(&run->file_mutex);
  run_unjoined = false;
}

void datagen_stop() {
  if (!run_unjoined)
    return;
  run->abort = 1;
  datagen_wait();
}

// Each counter is loaded on its own, so during a run the figures may be a game apart from each
// other. Before the first run everything is 0.
DatagenTotals datagen_totals() {
  DatagenTotals t{};
  if (!run)
    return t;
  t.written = run->written;
  t.searched = run->searched;
  t.nodes = run->nodes;
  t.games = run->games;
  for (int i = 0; i < 3; i++)
    t.results[i] = run->results[i];
  t.seconds = double((run->end_ms ? run->end_ms : now()) - run->start_ms) / 1000.0;
  return t;
}

bool genfens(const char *args, std::string *error) {
  std::istringstream in(args);
  std::string word, book_path;
  uint64_t count = 0, seed = 0;
  bool have_count = false;
  // Frameworks may append words of their own; they are ignored.
  if (in >> word)
    have_count = read_u64(word, 1, 1000000, &count);
  while (in >> word) {
    std::string value;
    // These two words take the next one as their value; it has to be consumed here, or it would be
    // read as a keyword.
    if ((word == "seed" || word == "book") && !(in >> value)) {
      *error = "no value for " + word;
      return false;
    }
    if (word == "seed" && !read_u64(value, 0, UINT64_MAX, &seed)) {
      *error = "bad seed " + value;
      return false;
    }
    if (word == "book")
      book_path = value == "None" || value == "none" ? "" : value;
  }
  if (!have_count) {
    *error = "genfens needs a count: genfens N seed S book <None|FILE>";
    return false;
  }
  std::vector<std::string> book;
  if (!book_path.empty() && !book_load(book_path.c_str(), &book, error))
    return false;
  // The searcher needs an abort flag, but nothing raises this one: genfens ends by its count or
  // its attempts.
  std::atomic<uint8_t> never{0};
  SearchThread *searcher = solo_create(1, &never);
  GameSettings g = game_settings(DatagenConfig{}, &book);
  // Replaces the default of 5000 nodes, as an opening is searched here only to see whether it is
  // level.
  g.opening.check_nodes = 1000;
  GameBoard *board = new GameBoard(g);
  solo_run_setup();
  Rng rng{seed};
  std::set<std::string> seen;
  char fen[128];
  // Repeated openings use up attempts too, so a small book cannot loop forever: 10 openings get at
  // most 1000 attempts.
  for (uint64_t attempts = 0; seen.size() < count && attempts < 100 * count; attempts++) {
    // Starts at an inner record, which leaves the free records below it that opening_pick asks
    // for.
    if (!opening_pick(&board->pos, &board->records[GAME_RECORDS_BELOW], &rng, g.opening, searcher))
      break;
    pos_fen(&board->pos, fen);
    if (!seen.insert(fen).second)
      continue;
    out_lock();
    out_printf("info string genfens %s\n", fen);
    out_unlock();
  }
  delete board;
  solo_free(searcher);
  // Openings already printed stay printed; the caller learns of the shortfall from the result and
  // the message.
  if (seen.size() < count) {
    *error = "found only " + std::to_string(seen.size()) + " distinct openings";
    return false;
  }
  return true;
}
