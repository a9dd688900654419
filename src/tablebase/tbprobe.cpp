// WDL and DTZ probes: table reads plus the capture and move searches that
// make up for en passant and for DTZ tables stored for one side only.
#include "tablebase/tbprobe.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "movegen/movegen.h"
#include "tablebase/tbcore.h"

// Indexed by WDL + 2: the DTZ of a zeroing move with that result, the value
// map a DTZ table uses for it, and the dtz_flags bit telling that it is
// stored in plies.
static const int wdl_to_dtz[5] = {-1, -101, 0, 101, 1};
static const int wdl_to_map[5] = {1, 3, 0, 2, 0};
static const uint8_t pa_flags[5] = {8, 0, 0, 0, 4};

static const uint8_t WDL_MAGIC[4] = {0x71, 0xE8, 0x23, 0x5D};
static const uint8_t DTZ_MAGIC[4] = {0xD7, 0x66, 0x0C, 0xA5};

namespace {
// How the position maps onto the table: cm is XORed into piece codes (8
// exchanges the colours), rm into squares (56 mirrors the ranks), bs is the
// table's side to move.
struct SideMap {
  int cm, rm, bs;
};
}  // namespace

static SideMap side_map(const Pos *pos, const TbEntry *e, Key key) {
  bool black = stm(pos) == BLACK;
  if (e->symmetric)
    return {black ? 8 : 0, black ? 56 : 0, 0};
  if (key == e->key)
    return {0, 0, black ? 1 : 0};
  return {8, 56, black ? 0 : 1};
}

// Squares of the pieces listed in order[from..n), ascending per piece kind.
static void collect_squares(const Pos *pos, const uint8_t *order, int from, int n,
                            const SideMap &sm, int *sq) {
  for (int i = from; i < n;) {
    int pc = order[i] ^ sm.cm;
    Bitboard b = pieces_cp(pos, color_of(pc), type_of(pc));
    if (!b) {
      i++;
      continue;
    }
    while (b && i < n)
      sq[i++] = pop_lsb(&b) ^ sm.rm;
  }
}

static int collect_leading_pawns(const Pos *pos, int lead, int p0, const SideMap &sm, int *sq) {
  Bitboard b = pieces_cp(pos, color_of(lead ^ sm.cm), PAWN);
  int i = 0;
  while (b && i < p0)
    sq[i++] = pop_lsb(&b) ^ sm.rm;
  return i;
}

static bool pawns_on_back_ranks(const Pos *pos) {
  return (pieces_p(pos, PAWN) & (Rank1BB | Rank8BB)) != 0;
}

// Maps and parses a WDL table on first use. False when it cannot be used.
// loaded is set only once the table is parsed, and its accesses are
// sequentially consistent, so a probe that sees it set sees the whole table.
static bool wdl_ready(const Pos *pos, TbEntry *e, TbHashSlot *slot, Key key) {
  if (e->loaded)
    return true;
  std::lock_guard<std::mutex> lock(TB_mutex);
  if (e->loaded)
    return true;
  if (slot->key != key)
    return false;  // dropped meanwhile
  char name[16];
  prt_str(pos, name, key != e->key);
  e->file_data = map_file(name, ".rtbw", &e->map_handle, &e->file_size);
  if (!e->file_data) {
    fprintf(stderr, "Could not find %s.rtbw", name);
    slot->key = 0;
    return false;
  }
  if (e->file_size < 4 || memcmp(e->file_data, WDL_MAGIC, 4) || !load_wdl_table(e, e->file_data)) {
    fprintf(stderr, "Corrupted table.\n");
    free_wdl_entry(e);
    slot->key = 0;
    return false;
  }
  e->loaded = 1;
  return true;
}

static int probe_wdl_table(Pos *pos, int *success) {
  Key key = pos->st->material_key;
  if (key == TB_KEY_KK)
    return 0;
  TbHashSlot *slot = nullptr;
  TbEntry *e = tb_find(key, &slot);
  if (!e || !wdl_ready(pos, e, slot, key)) {
    *success = 0;
    return 0;
  }
  SideMap sm = side_map(pos, e, key);
  int n = e->num_pieces, sq[TBPIECES] = {};
  int v = -1;
  bool decoded = false;
  if (!e->with_pawns) {
    WdlPieceEntry *pe = reinterpret_cast<WdlPieceEntry *>(e);
    if (pe->pairs[sm.bs]) {
      collect_squares(pos, pe->piece_order[sm.bs], 0, n, sm, sq);
      uint64_t idx = encode_piece(n, pe->lead_kind, pe->group_sizes[sm.bs], sq, pe->factors[sm.bs]);
      v = decompress_pairs(pe->pairs[sm.bs], idx);
      decoded = true;
    }
  } else if (!pawns_on_back_ranks(pos)) {
    WdlPawnEntry *pe = reinterpret_cast<WdlPawnEntry *>(e);
    int p0 = pe->pawn_counts[0];
    if (collect_leading_pawns(pos, pe->files[0].piece_order[0][0], p0, sm, sq) == p0) {
      WdlPawnFile *f = &pe->files[leading_pawn_file(pe->pawn_counts, sq)];
      if (f->pairs[sm.bs]) {
        collect_squares(pos, f->piece_order[sm.bs], p0, n, sm, sq);
        uint64_t idx =
            encode_pawn(n, pe->pawn_counts, f->group_sizes[sm.bs], sq, f->factors[sm.bs]);
        v = decompress_pairs(f->pairs[sm.bs], idx);
        decoded = true;
      }
    }
  }
  if (v < 0 || v > 4) {
    if (decoded)
      tb_mark_corrupt(e);
    *success = 0;
    return 0;
  }
  return v - 2;
}

// Adds rook, bishop and knight versions of every capturing queen promotion.
static ScoredMove *add_underprom_caps(const Pos *pos, ScoredMove *first, ScoredMove *last) {
  ScoredMove *end = last;
  for (ScoredMove *m = first; m < last; m++) {
    Move move = m->move;
    if (move_type(move) == PROMOTION && !is_empty(pos, to_sq(move))) {
      for (PieceType pt : {ROOK, BISHOP, KNIGHT})
        (end++)->move = make_promotion(from_sq(move), to_sq(move), pt);
    }
  }
  return end;
}

// Evasions in check, else captures with all promotions; sets end_moves.
static ScoredMove *generate_probe_moves(Pos *pos, ScoredMove *list) {
  ScoredMove *end = checkers(pos) ? generate_evasions(pos, list)
                                  : add_underprom_caps(pos, list, generate_captures(pos, list));
  pos->st->end_moves = end;
  return end;
}

static ScoredMove *generate_all_moves(Pos *pos, ScoredMove *list) {
  ScoredMove *end = checkers(pos) ? generate_evasions(pos, list) : generate_non_evasions(pos, list);
  pos->st->end_moves = end;
  return end;
}

static inline void make(Pos *pos, Move m) { do_move(pos, m, gives_check(pos, pos->st, m)); }

// A move of the WDL probe, which the search counts among its nodes.
static inline void make_counted(Pos *pos, Move m, uint64_t *moves_made) {
  make(pos, m);
  if (moves_made)
    ++*moves_made;
}

static int probe_ab(Pos *pos, int alpha, int beta, int *success, uint64_t *moves_made) {
  ScoredMove *list = (pos->st - 1)->end_moves;
  ScoredMove *end = generate_probe_moves(pos, list);
  for (ScoredMove *m = list; m < end; m++) {
    Move move = m->move;
    if (!is_capture(pos, move) || !is_legal(pos, move))
      continue;
    make_counted(pos, move, moves_made);
    int v = -probe_ab(pos, -beta, -alpha, success, moves_made);
    undo_move(pos, move);
    if (*success == 0)
      return 0;
    if (v > alpha) {
      if (v >= beta)
        return v;
      alpha = v;
    }
  }
  int v = probe_wdl_table(pos, success);
  return std::max(alpha, v);
}

// A draw by the table with a losing en-passant capture: the capture is the
// result only when it is the one legal move.
static bool has_legal_non_ep_move(Pos *pos, ScoredMove *list, ScoredMove *end) {
  for (ScoredMove *m = list; m < end; m++)
    if (move_type(m->move) != ENPASSANT && is_legal(pos, m->move))
      return true;
  if (checkers(pos))
    return false;
  ScoredMove *qend = generate_quiets(pos, end);
  for (ScoredMove *m = end; m < qend; m++)
    if (is_legal(pos, m->move))
      return true;
  return false;
}

int TB_probe_wdl(Pos *pos, int *success, uint64_t *moves_made) {
  *success = 1;
  ScoredMove *list = (pos->st - 1)->end_moves;
  ScoredMove *end = generate_probe_moves(pos, list);
  int best_cap = -3, best_ep = -3;
  for (ScoredMove *m = list; m < end; m++) {
    Move move = m->move;
    if (!is_capture(pos, move) || !is_legal(pos, move))
      continue;
    make_counted(pos, move, moves_made);
    int v = -probe_ab(pos, -2, -best_cap, success, moves_made);
    undo_move(pos, move);
    if (*success == 0)
      return 0;
    if (v > best_cap) {
      if (v == 2) {
        *success = 2;
        return 2;
      }
      if (move_type(move) == ENPASSANT)
        best_ep = std::max(best_ep, v);
      else
        best_cap = v;
    }
  }
  int v = probe_wdl_table(pos, success);
  if (*success == 0)
    return 0;
  if (best_ep > best_cap) {
    if (best_ep > v) {
      *success = 2;
      return best_ep;
    }
    best_cap = best_ep;
  }
  if (best_cap >= v) {
    *success = best_cap > 0 ? 2 : 1;
    return best_cap;
  }
  if (v != 0 || best_ep == -3)
    return v;
  if (has_legal_non_ep_move(pos, list, end))
    return v;
  *success = 2;
  return best_ep;
}

// Puts the cache slot of the position's material in front, loading the DTZ
// file on a miss. Returns the entry or null.
static TbEntry *dtz_entry(const Pos *pos, Key key) {
  if (DTZ_table[0].key1 == key || DTZ_table[0].key2 == key)
    return DTZ_table[0].entry;
  for (int i = 1; i < DTZ_ENTRIES; i++)
    if (DTZ_table[i].key1 == key || DTZ_table[i].key2 == key) {
      DtzCacheSlot s = DTZ_table[i];
      memmove(&DTZ_table[1], &DTZ_table[0], sizeof(DtzCacheSlot) * i);
      DTZ_table[0] = s;
      return s.entry;
    }
  TbEntry *w = tb_find(key, nullptr);
  if (!w)
    return nullptr;
  bool mirror = key != w->key;
  char name[16];
  prt_str(pos, name, mirror);
  if (DTZ_table[DTZ_ENTRIES - 1].entry)
    free_dtz_entry(DTZ_table[DTZ_ENTRIES - 1].entry);
  memmove(&DTZ_table[1], &DTZ_table[0], sizeof(DtzCacheSlot) * (DTZ_ENTRIES - 1));
  DTZ_table[0] = DtzCacheSlot{calc_key(pos, mirror), calc_key(pos, !mirror), nullptr};

  TbEntry *e;
  if (w->with_pawns) {
    DtzPawnEntry *pe = new DtzPawnEntry{};
    memcpy(pe->pawn_counts, reinterpret_cast<WdlPawnEntry *>(w)->pawn_counts, 2);
    e = &pe->hdr;
  } else {
    DtzPieceEntry *pe = new DtzPieceEntry{};
    pe->lead_kind = reinterpret_cast<WdlPieceEntry *>(w)->lead_kind;
    e = &pe->hdr;
  }
  e->key = w->key;
  e->num_pieces = w->num_pieces;
  e->symmetric = w->symmetric;
  e->with_pawns = w->with_pawns;
  e->file_data = map_file(name, ".rtbz", &e->map_handle, &e->file_size);
  if (!e->file_data) {
    free_dtz_entry(e);
    return nullptr;
  }
  if (e->file_size < 4 || memcmp(e->file_data, DTZ_MAGIC, 4) || !load_dtz_table(e, e->file_data)) {
    fprintf(stderr, "Corrupted table.\n");
    free_dtz_entry(e);
    return nullptr;
  }
  DTZ_table[0].entry = e;
  return e;
}

// Stored value through the value map, in plies.
static int dtz_value(int v, int wdl, uint8_t flags, const uint8_t *map, const uint16_t *offsets,
                     const uint8_t *sizes) {
  if (v < 0)
    return -1;
  if (flags & 2) {
    int m = wdl_to_map[wdl + 2];
    if (v >= sizes[m])
      return -1;
    v = map[offsets[m] + v];
  }
  if (!(flags & pa_flags[wdl + 2]) || (wdl & 1))
    v *= 2;
  return v;
}

int read_dtz_table(Pos *pos, int wdl, int *success) {
  Key key = pos->st->material_key;
  TbEntry *e = dtz_entry(pos, key);
  if (!e) {
    *success = 0;
    return 0;
  }
  SideMap sm = side_map(pos, e, key);
  int n = e->num_pieces, sq[TBPIECES] = {};
  int v;
  if (!e->with_pawns) {
    DtzPieceEntry *de = reinterpret_cast<DtzPieceEntry *>(e);
    if (!e->symmetric && sm.bs != (de->dtz_flags & 1)) {
      *success = -1;
      return 0;
    }
    collect_squares(pos, de->piece_order, 0, n, sm, sq);
    uint64_t idx = encode_piece(n, de->lead_kind, de->group_sizes, sq, de->factors);
    v = dtz_value(decompress_pairs(de->pairs, idx), wdl, de->dtz_flags, de->value_map,
                  de->map_offsets, de->map_sizes);
  } else {
    DtzPawnEntry *de = reinterpret_cast<DtzPawnEntry *>(e);
    int p0 = de->pawn_counts[0];
    if (pawns_on_back_ranks(pos) ||
        collect_leading_pawns(pos, de->files[0].piece_order[0], p0, sm, sq) != p0) {
      *success = 0;
      return 0;
    }
    int g = leading_pawn_file(de->pawn_counts, sq);
    if (sm.bs != (de->dtz_flags[g] & 1)) {
      *success = -1;
      return 0;
    }
    DtzPawnFile *f = &de->files[g];
    collect_squares(pos, f->piece_order, p0, n, sm, sq);
    uint64_t idx = encode_pawn(n, de->pawn_counts, f->group_sizes, sq, f->factors);
    v = dtz_value(decompress_pairs(f->pairs, idx), wdl, de->dtz_flags[g], de->value_map,
                  de->map_offsets[g], de->map_sizes[g]);
  }
  if (v < 0) {
    fprintf(stderr, "Corrupted table.\n");
    free_dtz_entry(e);
    DTZ_table[0].entry = nullptr;
    *success = 0;
    return 0;
  }
  return v;
}

int TB_probe_dtz(Pos *pos, int *success) {
  int wdl = TB_probe_wdl(pos, success);
  if (*success == 0 || wdl == 0)
    return 0;
  if (*success == 2)
    return wdl_to_dtz[wdl + 2];

  ScoredMove *list = (pos->st - 1)->end_moves, *end = list;
  if (wdl > 0) {
    // A pawn move that keeps the win zeroes at once.
    end = generate_all_moves(pos, list);
    for (ScoredMove *m = list; m < end; m++) {
      Move move = m->move;
      if (type_of(moved_piece(pos, move)) != PAWN || is_capture(pos, move) || !is_legal(pos, move))
        continue;
      make(pos, move);
      int v = -TB_probe_wdl(pos, success);
      undo_move(pos, move);
      if (*success == 0)
        return 0;
      if (v == wdl)
        return wdl_to_dtz[wdl + 2];
    }
  }

  int dtz = read_dtz_table(pos, wdl, success);
  if (*success == 0)
    return 0;
  if (*success > 0)
    return wdl_to_dtz[wdl + 2] + (wdl > 0 ? dtz : -dtz);

  // The table holds the other side to move: one ply more than the best
  // reply. Zeroing moves are already accounted for.
  *success = 1;
  int best;
  if (wdl > 0) {
    best = INT_MAX;
  } else {
    best = wdl_to_dtz[wdl + 2];
    end = generate_all_moves(pos, list);
  }
  for (ScoredMove *m = list; m < end; m++) {
    Move move = m->move;
    if (is_capture(pos, move) || type_of(moved_piece(pos, move)) == PAWN || !is_legal(pos, move))
      continue;
    make(pos, move);
    int v = TB_probe_dtz(pos, success);
    // A mate ends the phase like a zeroing move: the tables store 1 for a
    // quiet mate in one, so derive the same value from the mated reply.
    bool mates = wdl > 0 && v == -1 && checkers(pos) && generate_legal(pos, end) == end;
    undo_move(pos, move);
    if (*success == 0)
      return 0;
    if (wdl > 0) {
      if (mates)
        best = 1;
      else if (v < 0 && 1 - v < best)
        best = 1 - v;
    } else {
      best = std::min(best, -v - 1);
    }
  }
  if (best == INT_MAX) {
    // A win that no move keeps: the WDL table contradicts itself, so it is
    // damaged and no answer comes from it any more.
    TbEntry *e = tb_find(pos->st->material_key, nullptr);
    if (e)
      tb_mark_corrupt(e);
    *success = 0;
    return 0;
  }
  *success = 1;
  return best;
}
