// tarvik-data: training files (.tvd, 32-byte records) converted, merged,
// shuffled, de-duplicated and summarised, and match-manager PGN games made
// into records. Built beside the engine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "datagen/tools.h"
#include "uci/startup.h"

namespace {

// Gives 2 for main to pass on as the exit status, so a script can tell a malformed command line
// from a file failure, which exits with 1.
int usage() {
  std::fputs(
      "Usage: tarvik-data COMMAND ...\n"
      "  summary IN...            count, result split, score and piece-count histograms\n"
      "  totext OUT IN...         records as text lines FEN | score | result | move (OUT - : "
      "stdout)\n"
      "  fromtext OUT IN...       text lines to records (bad lines are reported and skipped)\n"
      "  merge OUT IN...          the records of all inputs in order\n"
      "  shuffle OUT SEED IN...   all records in a random order given by SEED\n"
      "  dedup OUT IN...          the first record of every position only\n"
      "  pgn OUT IN...            PGN games with score comments ({+0.35/12 0.120s}) to records\n"
      "The text score is White's view in internal units (a pawn is 248), the result\n"
      "1.0, 0.5 or 0.0 from White's view; src/datagen/FORMAT.md describes the records.\n",
      stderr);
  return 2;
}

// Collects the inputs in argument order and stops at the first one that fails. Records from
// earlier files may then still be in recs, so callers must give up on false, as main does.
bool read_all(char **paths, int n, std::vector<Record> *recs) {
  for (int i = 0; i < n; i++)
    if (!records_read(paths[i], recs)) {
      std::fprintf(stderr, "cannot read %s\n", paths[i]);
      return false;
    }
  return true;
}

// The count goes to stderr, like the other messages here, which keeps stdout for the output of
// summary and totext.
bool write_out(const char *path, const std::vector<Record> &recs) {
  if (!records_write(path, recs)) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
  }
  std::fprintf(stderr, "%s: %zu records\n", path, recs.size());
  return true;
}

int to_text(const char *out_path, const std::vector<Record> &recs) {
  std::ofstream file;
  if (std::strcmp(out_path, "-")) {
    file.open(out_path);
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", out_path);
      return 1;
    }
  }
  // strcmp gives 0 on a match, so a nonzero result means a real file name. The reference points at
  // the local file or at std::cout, and no stream is copied.
  std::ostream &out = std::strcmp(out_path, "-") ? file : std::cout;
  for (const Record &r : recs)
    out << record_to_text(r) << '\n';
  // Stream errors are sticky, so this one test also catches a line that failed earlier, and the
  // flush brings out errors still hidden by buffering, such as a full disk.
  return out.flush() ? 0 : 1;
}

// Text or PGN inputs, read as streams.
template <typename Convert>
int from_streams(const char *out_path, char **paths, int n, Convert convert) {
  // Records pile up here across the inputs, so convert must append. Output starts only after the
  // last input, and an unreadable file leaves OUT untouched.
  std::vector<Record> recs;
  for (int i = 0; i < n; i++) {
    std::ifstream in(paths[i]);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", paths[i]);
      return 1;
    }
    convert(in, paths[i], &recs);
  }
  return write_out(out_path, recs) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return usage();
  engine_tables_init();
  const std::string cmd = argv[1];
  std::vector<Record> recs;
  if (cmd == "summary") {
    if (!read_all(argv + 2, argc - 2, &recs))
      return 1;
    summary_print(records_summary(recs), std::cout);
    return 0;
  }
  // Every command below needs OUT and at least one input; summary has no OUT and was handled above
  // with one argument fewer.
  if (argc < 4)
    return usage();
  char *out = argv[2];
  if (cmd == "totext")
    return read_all(argv + 3, argc - 3, &recs) ? to_text(out, recs) : 1;
  if (cmd == "merge")
    return read_all(argv + 3, argc - 3, &recs) && write_out(out, recs) ? 0 : 1;
  if (cmd == "dedup") {
    if (!read_all(argv + 3, argc - 3, &recs))
      return 1;
    // Runs on the joined list, so a position repeated in two different files is dropped as well.
    uint64_t dropped = records_dedup(&recs);
    std::fprintf(stderr, "%llu repeated positions dropped\n", (unsigned long long)dropped);
    return write_out(out, recs) ? 0 : 1;
  }
  if (cmd == "shuffle") {
    // SEED shifts the inputs by one: "shuffle out.tvd 7 a.tvd" has argc 5, and argv + 4 holds one
    // path. The argc test comes first, so read_all gets at least one.
    if (argc < 5 || !read_all(argv + 4, argc - 4, &recs))
      return argc < 5 ? usage() : 1;
    // strtoull turns text without leading digits into 0, so such a seed shuffles exactly like 0.
    records_shuffle(&recs, std::strtoull(argv[3], nullptr, 10));
    return write_out(out, recs) ? 0 : 1;
  }
  if (cmd == "fromtext")
    return from_streams(
        out, argv + 3, argc - 3, [](std::istream &in, const char *path, std::vector<Record> *all) {
          uint64_t bad;
          std::vector<Record> got = records_from_text(in, &bad, true);
          if (bad)
            std::fprintf(stderr, "%s: %llu lines skipped\n", path, (unsigned long long)bad);
          all->insert(all->end(), got.begin(), got.end());
        });
  if (cmd == "pgn")
    return from_streams(
        out, argv + 3, argc - 3, [](std::istream &in, const char *path, std::vector<Record> *all) {
          PgnStats s;
          std::vector<Record> got = records_from_pgn(in, &s);
          std::fprintf(stderr, "%s: %llu games (%llu skipped), %llu moves, %llu positions kept\n",
                       path, (unsigned long long)s.games, (unsigned long long)s.skipped_games,
                       (unsigned long long)s.moves, (unsigned long long)s.kept);
          all->insert(all->end(), got.begin(), got.end());
        });
  // Reached by an unknown command that has enough arguments.
  return usage();
}
