// The position with its per-ply state records: what making and unmaking
// moves needs, and nothing of the search that plays them.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "board/bitboard.h"
#include "board/types.h"

// The pieces the move into a record put, took or moved: up to four (a
// capturing promotion). CHANGE_NO_SQUARE stands for "none" in from or to.
constexpr uint8_t CHANGE_NO_SQUARE = 64;
struct PieceChanges {
  uint8_t count;
  uint8_t piece[4], from[4], to[4];
};

// Stack and Pos are copied in groups of fields, defined after Pos.
struct Stack {
  // Carried block: copied forward by do_move.
  Key pawn_key;
  Key material_key;
  Score psq;
  uint32_t non_pawn;
  uint8_t castling_rights;
  uint8_t plies_from_null;
  uint8_t rule50;
  uint8_t captured_piece;
  uint8_t ep_square;
  // Rest of the position block.
  Key key;
  Bitboard checkers;
  // What the move into this record changed; a null move changes nothing.
  PieceChanges changed;
  // Where the move lists of this ply end in the thread's move buffer; the
  // lists of the next ply begin there.
  ScoredMove *end_moves;
  // Check information, recomputed after every move.
  Bitboard blockers_for_king[2];
  Bitboard pinners_for_king[2];
  Bitboard check_squares[7];  // by piece type; [KING] stays empty, [0] unused
  Square enemy_king_square;
};

struct Pos {
  Stack *st;
  // Position part: written by pos_set, copied into each search thread.
  Bitboard by_type_bb[7];
  Bitboard by_color_bb[2];
  uint32_t side_to_move;
  uint8_t chess960;
  uint8_t board[64];
  uint8_t piece_count[16];
  uint8_t piece_list[256];
  uint8_t piece_index[64];
  uint8_t castling_rights_mask[64];
  uint8_t castling_rook_square[16];
  Bitboard castling_path[16];
  uint16_t game_ply;
};

// ---- Field groups ----
// Pos and Stack are copied and cleared a group of consecutive fields at a
// time. A group runs from its first field up to the first field of the
// next group, so a field declared inside a group's stretch of the struct
// belongs to it; the checks below list each group's fields in order and
// fail to compile when a field moves across a boundary or a new field
// shifts the layout of a group without being listed there.
template <typename T> struct FieldGroup {
  size_t begin, end;  // byte offsets in T
  constexpr size_t size() const { return end - begin; }
};

// Carried block of a record: what do_move copies forward and updates.
inline constexpr FieldGroup<Stack> STACK_CARRIED{offsetof(Stack, pawn_key), offsetof(Stack, key)};
// The whole position block: the carried block with the key and checkers.
// A null move copies it, and so does everything that moves a record to
// another slot (the history window, a search thread's first records).
inline constexpr FieldGroup<Stack> STACK_POSITION{offsetof(Stack, pawn_key),
                                                  offsetof(Stack, changed)};
// Check information, recomputed after every move.
inline constexpr FieldGroup<Stack> STACK_CHECK_INFO{offsetof(Stack, blockers_for_king),
                                                    sizeof(Stack)};
// The position part of Pos (all after st): what pos_set writes and what
// the start of a search copies into each thread.
inline constexpr FieldGroup<Pos> POS_POSITION{offsetof(Pos, by_type_bb), sizeof(Pos)};

template <typename T> inline void copy_fields(T *dst, const T *src, FieldGroup<T> group) {
  std::memcpy(reinterpret_cast<char *>(dst) + group.begin,
              reinterpret_cast<const char *>(src) + group.begin, group.size());
}

template <typename T> inline void clear_fields(T *dst, FieldGroup<T> group) {
  std::memset(reinterpret_cast<char *>(dst) + group.begin, 0, group.size());
}

// Where one field lies, for the layout checks.
struct FieldSpan {
  size_t offset, size, align;
};
#define FIELD_SPAN(T, field)                                                                       \
  FieldSpan { offsetof(T, field), sizeof(T::field), alignof(decltype(T::field)) }

// True when the group holds exactly these fields in this order, with no
// more space between them or after the last than alignment needs.
template <typename T>
constexpr bool group_holds(FieldGroup<T> group, std::initializer_list<FieldSpan> fields) {
  size_t at = group.begin;
  for (const FieldSpan &f : fields) {
    at = (at + f.align - 1) / f.align * f.align;
    if (f.offset != at)
      return false;
    at += f.size;
  }
  return at <= group.end && group.end - at < alignof(T);
}

static_assert(std::is_trivially_copyable_v<Stack> && std::is_standard_layout_v<Stack> &&
                  std::is_trivially_copyable_v<Pos> && std::is_standard_layout_v<Pos>,
              "the field groups are copied as bytes");
static_assert(STACK_CARRIED.begin == 0 && STACK_POSITION.begin == 0,
              "a record starts with its position block");
static_assert(group_holds(STACK_CARRIED,
                          {FIELD_SPAN(Stack, pawn_key), FIELD_SPAN(Stack, material_key),
                           FIELD_SPAN(Stack, psq), FIELD_SPAN(Stack, non_pawn),
                           FIELD_SPAN(Stack, castling_rights), FIELD_SPAN(Stack, plies_from_null),
                           FIELD_SPAN(Stack, rule50), FIELD_SPAN(Stack, captured_piece),
                           FIELD_SPAN(Stack, ep_square)}),
              "carried block of Stack");
static_assert(group_holds(FieldGroup<Stack>{STACK_CARRIED.end, STACK_POSITION.end},
                          {FIELD_SPAN(Stack, key), FIELD_SPAN(Stack, checkers)}),
              "position block of Stack after the carried block");
static_assert(group_holds(STACK_CHECK_INFO,
                          {FIELD_SPAN(Stack, blockers_for_king),
                           FIELD_SPAN(Stack, pinners_for_king), FIELD_SPAN(Stack, check_squares),
                           FIELD_SPAN(Stack, enemy_king_square)}),
              "check information of Stack");
static_assert(group_holds(POS_POSITION,
                          {FIELD_SPAN(Pos, by_type_bb), FIELD_SPAN(Pos, by_color_bb),
                           FIELD_SPAN(Pos, side_to_move), FIELD_SPAN(Pos, chess960),
                           FIELD_SPAN(Pos, board), FIELD_SPAN(Pos, piece_count),
                           FIELD_SPAN(Pos, piece_list), FIELD_SPAN(Pos, piece_index),
                           FIELD_SPAN(Pos, castling_rights_mask),
                           FIELD_SPAN(Pos, castling_rook_square), FIELD_SPAN(Pos, castling_path),
                           FIELD_SPAN(Pos, game_ply)}),
              "position part of Pos");
#undef FIELD_SPAN

struct Zobrist {
  Key psq[16][64];
  Key enpassant[8];
  Key castling[16];
  Key side;
  Key no_pawns;
};
extern Zobrist zob;
extern const Key mat_key[16];
extern const char PieceToChar[17];

extern const char *const StartFEN;

// ---- Position set-up, FEN, keys (position.cpp) ----
void zob_init();
// Returns false, leaving pos untouched, when the text is no valid position.
bool pos_set(Pos *pos, const char *fen, int chess960);
void pos_fen(const Pos *pos, char *buffer);  // buffer of at least 128 bytes
void pos_set_check_info(Pos *pos);
Bitboard slider_blockers(const Pos *pos, Bitboard sliders, Square s, Bitboard *pinners);
Bitboard attackers_to_occ(const Pos *pos, Square s, Bitboard occupied);

// ---- Making moves (move_do.cpp) ----
void do_move(Pos *pos, Move m, int gives_check);
void undo_move(Pos *pos, Move m);
Key key_after(const Pos *pos, Move m);
void do_null_move(Pos *pos);
void undo_null_move(Pos *pos);

// ---- Consistency (position_check.cpp) ----
// The first form of the position that disagrees with the board array (as a
// short name), or null when all agree. Slow: for checks and tests.
const char *pos_inconsistency(const Pos *pos);
// Same test, naming the fault on standard error.
bool pos_is_consistent(const Pos *pos);

// ---- Legality and exchange tests (legality.cpp) ----
bool is_legal(const Pos *pos, Move m);
bool gives_check_special(const Pos *pos, const Stack *st, Move m);
bool see_test(const Pos *pos, Move m, int threshold);

// ---- Accessors ----
inline Bitboard pieces(const Pos *p) { return p->by_type_bb[0]; }
inline Bitboard pieces_p(const Pos *p, PieceType pt) { return p->by_type_bb[pt]; }
inline Bitboard pieces_pp(const Pos *p, PieceType a, PieceType b) {
  return p->by_type_bb[a] | p->by_type_bb[b];
}
inline Bitboard pieces_c(const Pos *p, Color c) { return p->by_color_bb[c]; }
inline Bitboard pieces_cp(const Pos *p, Color c, PieceType pt) {
  return p->by_color_bb[c] & p->by_type_bb[pt];
}
inline Bitboard pieces_cpp(const Pos *p, Color c, PieceType a, PieceType b) {
  return p->by_color_bb[c] & (p->by_type_bb[a] | p->by_type_bb[b]);
}
inline Color stm(const Pos *p) { return Color(p->side_to_move); }
inline Piece piece_on(const Pos *p, Square s) { return p->board[s]; }
inline bool is_empty(const Pos *p, Square s) { return p->board[s] == NO_PIECE; }
inline Piece moved_piece(const Pos *p, Move m) { return p->board[from_sq(m)]; }
inline Square square_of(const Pos *p, Color c, PieceType pt) {
  return p->piece_list[16 * make_piece(c, pt)];
}
inline Square king_square(const Pos *p, Color c) { return square_of(p, c, KING); }
inline int piece_count_pc(const Pos *p, Piece pc) { return p->piece_count[pc] - 16 * pc; }
inline int piece_count(const Pos *p, Color c, PieceType pt) {
  return piece_count_pc(p, make_piece(c, pt));
}
// Squares of the pieces of one code, ended by 64.
inline const uint8_t *piece_squares(const Pos *p, Color c, PieceType pt) {
  return &p->piece_list[16 * make_piece(c, pt)];
}
inline Value non_pawn_material_c(const Pos *p, Color c) {
  return Value(c == WHITE ? p->st->non_pawn & 0xFFFF : p->st->non_pawn >> 16);
}
inline Value non_pawn_material(const Pos *p) {
  return non_pawn_material_c(p, WHITE) + non_pawn_material_c(p, BLACK);
}
inline Bitboard checkers(const Pos *p) { return p->st->checkers; }
inline Square ep_square(const Pos *p) { return p->st->ep_square; }
inline int can_castle_c(const Pos *p, Color c) { return p->st->castling_rights & (3 << (2 * c)); }
inline bool is_chess960(const Pos *p) { return p->chess960 != 0; }
inline Bitboard blockers_for_king(const Pos *p, Color c) { return p->st->blockers_for_king[c]; }
inline Bitboard pinned_pieces(const Pos *p, Color c) {
  return p->st->blockers_for_king[c] & pieces_c(p, c);
}
inline Bitboard attackers_to(const Pos *p, Square s) { return attackers_to_occ(p, s, pieces(p)); }
inline bool is_capture(const Pos *p, Move m) {
  return (!is_empty(p, to_sq(m)) && move_type(m) != CASTLING) || move_type(m) == ENPASSANT;
}
inline bool is_capture_or_promotion(const Pos *p, Move m) {
  return move_type(m) != NORMAL ? move_type(m) != CASTLING : !is_empty(p, to_sq(m));
}
inline bool opposite_bishops(const Pos *p) {
  return piece_count(p, WHITE, BISHOP) == 1 && piece_count(p, BLACK, BISHOP) == 1 &&
         ((square_of(p, WHITE, BISHOP) ^ square_of(p, BLACK, BISHOP) ^
           (rank_of(square_of(p, WHITE, BISHOP)) ^ rank_of(square_of(p, BLACK, BISHOP)))) &
          1);
}
// Quick gives-check test; the full test only for special or discovering moves.
inline bool gives_check(const Pos *p, const Stack *st, Move m) {
  if (move_type(m) == NORMAL && !(st->blockers_for_king[stm(p) ^ 1] & pieces_c(p, stm(p))))
    return (st->check_squares[type_of(piece_on(p, from_sq(m)))] & sq_bb(to_sq(m))) != 0;
  return gives_check_special(p, st, m);
}
