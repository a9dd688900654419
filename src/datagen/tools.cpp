/*
 * Works on whole sets of records held in memory: file reading and writing, shuffling, removal of
 * repeated positions, statistics and import from text. records_dedup and records_summary both tell
 * positions apart by position_hash, so the distinct count of a summary is the number of records
 * that de-duplication would keep. records_summary only gathers counts, and summary_print turns
 * them into percentages.
 */
#include "datagen/tools.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <unordered_set>

#include "board/bitboard.h"
#include "datagen/opening.h"
#include "datagen/selfplay.h"
#include "movegen/movegen.h"

bool records_read(const std::string &path, std::vector<Record> *out) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  Record r;
  // A read that gets fewer than RECORD_SIZE bytes fails, which drops a partial tail. Records are
  // appended, so calls with the same vector merge files.
  while (in.read(reinterpret_cast<char *>(r.bytes), RECORD_SIZE))
    out->push_back(r);
  return true;
}

bool records_write(const std::string &path, const std::vector<Record> &recs) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(recs.data()),
            std::streamsize(recs.size() * RECORD_SIZE));
  // Flushing first makes errors in writing buffered data show in the returned state.
  return bool(out.flush());
}

void records_shuffle(std::vector<Record> *recs, uint64_t seed) {
  Rng rng{seed};
  // Each step draws from the first i records, the one at i - 1 included, so a record may stay in
  // place. The result also depends on the order on entry.
  for (size_t i = recs->size(); i > 1; i--)
    std::swap((*recs)[i - 1], (*recs)[rng.next() % i]);
}

// The position's bytes: board, and of byte 28 the side to move, en passant
// and the kind of chess, not the result.
static uint64_t position_hash(const Record &r) {
  uint64_t h = 0xCBF29CE484222325ULL;
  for (int i = 0; i < 25; i++) {
    // The 25th byte hashed is byte 28 without its result bits: 75 and 77 both become 73. Score,
    // move, rule50 and move number stay out, so records that differ only in these count as one
    // position. Castling is covered by the piece codes.
    uint8_t b = i < 24 ? r.bytes[i] : uint8_t(r.bytes[28] & ~6);
    h = (h ^ b) * 0x100000001B3ULL;
  }
  return Rng{h}.next();
}

uint64_t records_dedup(std::vector<Record> *recs) {
  std::unordered_set<uint64_t> seen;
  seen.reserve(recs->size());
  size_t kept = 0;
  // Compacts in place: kept never passes the record being read, so no unread one is overwritten.
  // The first of equals survives, so shuffling beforehand changes which score and result remain.
  for (const Record &r : *recs)
    if (seen.insert(position_hash(r)).second)
      (*recs)[kept++] = r;
  uint64_t dropped = recs->size() - kept;
  recs->resize(kept);
  return dropped;
}

Summary records_summary(const std::vector<Record> &recs) {
  Summary s;
  std::unordered_set<uint64_t> seen;
  seen.reserve(recs.size());
  double abs_sum = 0;
  for (const Record &r : recs) {
    const RecordFields f = record_unpack(r);
    s.count++;
    // Two bits can also hold 3, which would run past the array; it is counted as a draw.
    s.results[f.result < 3 ? f.result : RESULT_DRAW]++;
    // Adding 1000 first keeps the division on non-negative numbers, where it rounds down evenly:
    // -1000 lands in bucket 1, 999 in 1999 / 100 + 1 = 20, and the outer buckets 0 and 21 take the
    // rest.
    s.score_buckets[f.score < -1000 ? 0 : f.score >= 1000 ? 21 : (f.score + 1000) / 100 + 1]++;
    // The cap keeps the index inside the 33 counters when a damaged record has more bits set.
    s.pieces[std::min(popcount(f.occupancy), 32)]++;
    s.black_to_move += f.black_to_move;
    s.chess960 += f.chess960;
    abs_sum += std::abs(double(f.score));
    seen.insert(position_hash(r));
  }
  s.distinct = seen.size();
  s.mean_abs_score = s.count ? abs_sum / double(s.count) : 0;
  return s;
}

static double share(uint64_t n, uint64_t total) {
  // An empty set gives 0 instead of a division by zero.
  return total ? 100.0 * double(n) / double(total) : 0;
}

void summary_print(const Summary &s, std::ostream &out) {
  char line[160];
  std::snprintf(line, sizeof line, "records %llu, distinct positions %llu (%.1f%%)\n",
                (unsigned long long)s.count, (unsigned long long)s.distinct,
                share(s.distinct, s.count));
  out << line;
  std::snprintf(
      line, sizeof line, "results (White's view): won %.1f%%, drawn %.1f%%, lost %.1f%%\n",
      share(s.results[RESULT_WHITE_WINS], s.count), share(s.results[RESULT_DRAW], s.count),
      share(s.results[RESULT_BLACK_WINS], s.count));
  out << line;
  std::snprintf(line, sizeof line, "black to move %.1f%%, Chess960 %.1f%%, mean |score| %.0f\n",
                share(s.black_to_move, s.count), share(s.chess960, s.count), s.mean_abs_score);
  out << line << "score (side to move, internal units; a pawn is 248):\n";
  // The labels undo the bucket formula of records_summary: bucket 1 is -1000..-901 and bucket 20
  // is 900..999. The two must change together.
  for (int b = 0; b < 22; b++) {
    if (b == 0)
      std::snprintf(line, sizeof line, "  %11s", "< -1000");
    else if (b == 21)
      std::snprintf(line, sizeof line, "  %11s", ">= 1000");
    else
      std::snprintf(line, sizeof line, "  %5d..%4d", -1000 + 100 * (b - 1), -1000 + 100 * b - 1);
    out << line;
    std::snprintf(line, sizeof line, " %10llu %5.1f%%\n", (unsigned long long)s.score_buckets[b],
                  share(s.score_buckets[b], s.count));
    out << line;
  }
  out << "pieces on the board:\n";
  for (int n = 2; n <= 32; n++) {
    if (!s.pieces[n])
      continue;
    std::snprintf(line, sizeof line, "  %2d %10llu %5.1f%%\n", n, (unsigned long long)s.pieces[n],
                  share(s.pieces[n], s.count));
    out << line;
  }
}

std::vector<Record> records_from_text(std::istream &in, uint64_t *bad, bool report) {
  std::vector<Record> recs;
  std::string line;
  *bad = 0;
  // n also counts blank lines, so a reported number matches the line in the input. Blank lines are
  // not counted as bad.
  for (uint64_t n = 1; std::getline(in, line); n++) {
    if (line.find_first_not_of(" \t\r") == std::string::npos)
      continue;
    Record r;
    if (record_from_text(line, &r)) {
      recs.push_back(r);
    } else {
      ++*bad;
      if (report)
        std::fprintf(stderr, "line %llu: not a record: %s\n", (unsigned long long)n, line.c_str());
    }
  }
  return recs;
}
