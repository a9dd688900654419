/*
 * Sets a position up from FEN text, writes it back as such text, and holds the piece values and
 * random keys that making moves uses too. pos_set reads the fields in order into a local position
 * and record, since later fields depend on the pieces and the side to move. Checkers, check
 * information and keys are derived last, and only then is the result copied to the caller.
 * zob_init must have run before, because these keys and those kept up by do_move come from the
 * same table.
 */
#include "board/position.h"

#include <cstdio>
#include <cstring>

#include "board/board_internal.h"
// Upward on purpose: a position set up here starts the piece-square score
// that making a move keeps up to date.
#include "eval/psqt.h"

// The black half equals the white half from the start, so lookups by piece
// code are valid even before the evaluation's start-up copy runs.
int PieceValue[2][16] = {
    {0, PawnValueMg, KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg, 0, 0, 0, PawnValueMg,
     KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg, 0, 0},
    {0, PawnValueEg, KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg, 0, 0, 0, PawnValueEg,
     KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg, 0, 0},
};

// White's non-pawn material in the low half, Black's in the high half.
int NonPawnPieceValue[16] = {
    0, 0, KnightValueMg,       BishopValueMg,       RookValueMg,       QueenValueMg,       0, 0,
    0, 0, KnightValueMg << 16, BishopValueMg << 16, RookValueMg << 16, QueenValueMg << 16, 0, 0,
};

// Summed once per piece, not xored, so two like pieces do not cancel out and do_move can add or
// subtract a single one.
const Key mat_key[16] = {
    0,
    0x5CED000000000101ULL,
    0xE173000000001001ULL,
    0xD64D000000010001ULL,
    0xAB88000000100001ULL,
    0x680B000001000001ULL,
    0x0000000000000001ULL,
    0,
    0,
    0xF219000010000001ULL,
    0xBB14000100000001ULL,
    0x58DF001000000001ULL,
    0xA15F010000000001ULL,
    0x7C94100000000001ULL,
    0x0000000000000001ULL,
    0,
};

const char PieceToChar[17] = " PNBRQK  pnbrqk ";

const char *const StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

Zobrist zob;

// The seed is fixed, so the keys are the same in each run as long as the order of the draws stays
// as it is.
void zob_init() {
  uint64_t state = 1070372;
  memset(&zob, 0, sizeof(zob));
  for (Color c = WHITE; c <= BLACK; c++)
    for (PieceType pt = PAWN; pt <= KING; pt++)
      for (Square s = 0; s < 64; s++)
        zob.psq[make_piece(c, pt)][s] = prng_rand(&state);
  for (File f = FILE_A; f <= FILE_H; f++)
    zob.enpassant[f] = prng_rand(&state);
  for (int cr = 0; cr < 16; cr++)
    for (int bit = 1; bit < 16; bit <<= 1)
      if (cr & bit) {
        // Each single right draws one key, and a set is the xor of its members: entry 5 is entry 1
        // ^ entry 4. Entry 0 stays zero. do_move relies on this to remove rights.
        if (!zob.castling[bit])
          zob.castling[bit] = prng_rand(&state);
        if (cr != bit)
          zob.castling[cr] ^= zob.castling[bit];
      }
  zob.side = prng_rand(&state);
  zob.no_pawns = prng_rand(&state);
}

Bitboard attackers_to_occ(const Pos *pos, Square s, Bitboard occupied) {
  return board_attackers_to(pos, s, occupied);
}

Bitboard slider_blockers(const Pos *pos, Bitboard sliders, Square s, Bitboard *pinners) {
  return board_slider_blockers(pos, sliders, s, pinners);
}

void pos_set_check_info(Pos *pos) { board_set_check_info(pos, pos->st); }

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline const char *skip_blanks(const char *p) {
  while (is_blank(*p))
    p++;
  return p;
}

// Stops at the end of the text, so missing fields read as empty ones.
inline const char *skip_token(const char *p) {
  while (*p && !is_blank(*p))
    p++;
  return p;
}

Piece piece_from_char(char ch) {
  for (Piece pc = W_PAWN; pc <= B_KING; pc++)
    if (PieceToChar[pc] == ch && ch != ' ')
      return pc;
  return NO_PIECE;
}

// Squares from a to b on one rank, both included.
inline Bitboard rank_span(Square a, Square b) { return BetweenBB[a][b] | sq_bb(a) | sq_bb(b); }

void add_castling_right(Pos *pos, Color c, Square rfrom) {
  Square k = king_square(pos, c);
  int queen_side = rfrom < k;
  // One bit for each right: 1 and 2 for White's king and queen side, 4 and 8 for Black's.
  int cr = 1 << (2 * c + queen_side);
  if (pos->st->castling_rights & cr)  // a repeated right keeps its first rook
    return;
  pos->st->castling_rights |= uint8_t(cr);
  // do_move looks up both ends of a move in this mask, so a king move, a rook move or a capture of
  // the rook drops the right.
  pos->castling_rights_mask[k] |= uint8_t(cr);
  pos->castling_rights_mask[rfrom] |= uint8_t(cr);
  pos->castling_rook_square[cr] = uint8_t(rfrom);
  Square kto = relative_square(c, queen_side ? SQ_C1 : SQ_G1);
  Square rto = relative_square(c, queen_side ? SQ_D1 : SQ_F1);
  // The squares king and rook cross or land on, without their own. King e1 and rook h1 leave f1
  // and g1; with the rook on a1 it is b1, c1 and d1.
  pos->castling_path[cr] = (rank_span(rfrom, rto) | rank_span(k, kto)) & ~(sq_bb(k) | sq_bb(rfrom));
}

// A right whose king or rook is not where that right needs it is dropped.
void parse_castling(Pos *pos, const char *p) {
  for (; *p && !is_blank(*p); p++) {
    Color c = (*p >= 'a' && *p <= 'z') ? BLACK : WHITE;
    char up = c == BLACK ? char(*p - 'a' + 'A') : *p;
    Square k = king_square(pos, c);
    if (relative_rank_s(c, k) != RANK_1)
      continue;
    Piece rook = make_piece(c, ROOK);
    Square r = 64;
    if (up == 'K') {
      // The outermost rook counts, so the search runs from the corner towards the king.
      for (Square s = relative_square(c, SQ_H1); s > k; s--)
        if (piece_on(pos, s) == rook) {
          r = s;
          break;
        }
    } else if (up == 'Q') {
      for (Square s = relative_square(c, SQ_A1); s < k; s++)
        if (piece_on(pos, s) == rook) {
          r = s;
          break;
        }
    } else if (up >= 'A' && up <= 'H') {
      // A file letter names the rook itself; add_castling_right works out the side from where the
      // king stands.
      Square s = relative_square(c, make_square(up - 'A', RANK_1));
      if (piece_on(pos, s) == rook)
        r = s;
    }
    if (r != 64)
      add_castling_right(pos, c, r);
  }
}

// Kept only when a double push could have led here and a pawn of the side
// to move can take.
Square parse_ep_square(const Pos *pos, const char *p) {
  if (p[0] < 'a' || p[0] > 'h' || (p[1] != '3' && p[1] != '6'))
    return 0;
  Color us = stm(pos), them = us ^ 1;
  Square ep = make_square(p[0] - 'a', p[1] - '1');
  if (relative_rank_s(us, ep) != RANK_6)
    return 0;
  // With White to move and e6 given, this asks for a black pawn on e5 and for e6 and e7 to be
  // empty.
  if (piece_on(pos, ep - pawn_push(us)) != make_piece(them, PAWN) || !is_empty(pos, ep) ||
      !is_empty(pos, ep + pawn_push(us)))
    return 0;
  if (!(StepAttacksBB[make_piece(them, PAWN)][ep] & pieces_cp(pos, us, PAWN)))
    return 0;
  return ep;
}

// Decimal number, 0 when absent. *value wraps modulo 2^32 (its low 16 bits
// stay exact for the move number); *large tells that it passed 255.
const char *parse_number(const char *p, uint32_t *value, bool *large) {
  p = skip_blanks(p);
  *value = 0;
  *large = false;
  for (; *p >= '0' && *p <= '9'; p++) {
    *value = *value * 10 + uint32_t(*p - '0');
    *large |= *value > 255;
  }
  return p;
}

// Fills the placement; false when it does not describe 8 ranks of 8 squares
// or gives a colour more than 16 pieces.
bool parse_placement(Pos *pos, const char **text) {
  const char *p = *text;
  int rank = RANK_8, file = FILE_A;
  int count[2] = {0, 0};
  // Characters that are neither digit, slash nor piece letter are passed over.
  for (; *p && !is_blank(*p); p++) {
    if (*p >= '0' && *p <= '9') {
      file += *p - '0';
      if (file > 8)
        return false;
    } else if (*p == '/') {
      if (file != 8 || rank == RANK_1)
        return false;
      rank--;
      file = FILE_A;
    } else if (Piece pc = piece_from_char(*p)) {
      // Checked before placing, because each piece code has just 16 list slots and
      // material_is_valid runs only afterwards.
      if (file >= 8 || ++count[color_of(pc)] > 16)
        return false;
      board_put_piece(pos, color_of(pc), pc, make_square(file, rank));
      file++;
    }
  }
  *text = p;
  return rank == RANK_1 && file == 8;
}

int extra(int count, int initial) { return count > initial ? count - initial : 0; }

bool material_is_valid(const Pos *pos) {
  for (Color c = WHITE; c <= BLACK; c++) {
    int pawns = piece_count(pos, c, PAWN);
    if (piece_count(pos, c, KING) != 1 || pawns > 8)
      return false;
    // Pieces beyond the initial set are promoted pawns. More than that would
    // also overflow the packed piece-square sums (fifteen queens do).
    int promoted = extra(piece_count(pos, c, QUEEN), 1) + extra(piece_count(pos, c, ROOK), 2) +
                   extra(piece_count(pos, c, BISHOP), 2) + extra(piece_count(pos, c, KNIGHT), 2);
    // Three queens beside seven pawns count 2 promoted against 1 missing pawn and are refused.
    if (promoted > 8 - pawns)
      return false;
  }
  return !(pieces_p(pos, PAWN) & (Rank1BB | Rank8BB));
}

// Adds to the material, score and non-pawn sums, which must start at zero, and needs the en
// passant square and castling rights already set.
void compute_keys(Pos *pos) {
  Stack *st = pos->st;
  st->key = 0;
  // Gives a board without pawns a pawn key of its own instead of zero.
  st->pawn_key = zob.no_pawns;
  for (Bitboard b = pieces(pos); b;) {
    Square s = pop_lsb(&b);
    Piece pc = piece_on(pos, s);
    st->key ^= zob.psq[pc][s];
    if (type_of(pc) == PAWN)
      st->pawn_key ^= zob.psq[pc][s];
    st->material_key += mat_key[pc];
    st->psq += psqt[pc][s];
    st->non_pawn += uint32_t(NonPawnPieceValue[pc]);
  }
  if (st->ep_square)
    st->key ^= zob.enpassant[file_of(st->ep_square)];
  if (stm(pos) == BLACK)
    st->key ^= zob.side;
  st->key ^= zob.castling[st->castling_rights];
}

}  // namespace

bool pos_set(Pos *pos, const char *fen, int chess960) {
  Pos p;
  Stack st;
  clear_fields(&p, POS_POSITION);
  memset(&st, 0, sizeof(st));
  p.st = &st;
  memset(p.piece_list, 64, sizeof(p.piece_list));
  // Counts are stored with their list offset: code 2 starts at 32, and the stored count is the
  // first slot past its pieces.
  for (Piece pc = 0; pc < 16; pc++)
    p.piece_count[pc] = uint8_t(16 * pc);

  const char *t = fen;
  if (!parse_placement(&p, &t) || !material_is_valid(&p))
    return false;

  t = skip_blanks(t);
  // Text that ends after the placement means White; any character but w means Black.
  p.side_to_move = (*t == 'w' || !*t) ? WHITE : BLACK;
  Color us = stm(&p), them = us ^ 1;
  // The side that is not to move may not stand in check.
  if (attackers_to_occ(&p, king_square(&p, them), pieces(&p)) & pieces_c(&p, us))
    return false;

  t = skip_blanks(skip_token(t));
  parse_castling(&p, t);
  t = skip_blanks(skip_token(t));
  st.ep_square = uint8_t(parse_ep_square(&p, t));
  t = skip_token(t);

  uint32_t rule50, move_number;
  bool rule50_large, unused;
  t = parse_number(t, &rule50, &rule50_large);
  parse_number(t, &move_number, &unused);
  move_number &= 0xFFFF;
  st.rule50 = uint8_t(rule50_large ? 255 : rule50);
  // Move 5 with Black to move gives 2 * 4 + 1 = 9 plies, and pos_fen turns 9 back into 5.
  p.game_ply = uint16_t((move_number >= 2 ? 2 * (move_number - 1) : 0) + (us == BLACK));
  p.chess960 = uint8_t(chess960 != 0);

  st.checkers = attackers_to_occ(&p, king_square(&p, us), pieces(&p)) & pieces_c(&p, them);
  board_set_check_info(&p, &st);
  compute_keys(&p);

  Stack *dst = pos->st;
  // The group leaves out the st pointer: p.st points at the local record, while pos must already
  // have one of its own.
  copy_fields(pos, &p, POS_POSITION);
  copy_fields(dst, &st, STACK_POSITION);
  // changed and end_moves lie between the two groups and keep what the caller had there.
  copy_fields(dst, &st, STACK_CHECK_INFO);
  return true;
}

void pos_fen(const Pos *pos, char *buffer) {
  char *b = buffer;
  for (Rank r = RANK_8; r >= RANK_1; r--) {
    for (File f = FILE_A; f <= FILE_H; f++) {
      int empty = 0;
      // This loop moves the file on itself, so afterwards it stands on a piece or past the last
      // file.
      for (; f <= FILE_H && is_empty(pos, make_square(f, r)); f++)
        empty++;
      if (empty)
        *b++ = char('0' + empty);
      if (f <= FILE_H)
        *b++ = PieceToChar[piece_on(pos, make_square(f, r))];
    }
    if (r > RANK_1)
      *b++ = '/';
  }
  *b++ = ' ';
  *b++ = stm(pos) == WHITE ? 'w' : 'b';
  *b++ = ' ';
  int cr = pos->st->castling_rights;
  static const char std_letters[4] = {'K', 'Q', 'k', 'q'};
  for (int i = 0; i < 4; i++) {
    int right = 1 << i;
    if (!(cr & right))
      continue;
    // Chess960 writes the rook's file, which parse_castling reads back as naming that very rook.
    if (is_chess960(pos))
      *b++ = char((i < 2 ? 'A' : 'a') + file_of(pos->castling_rook_square[right]));
    else
      *b++ = std_letters[i];
  }
  if (!cr)
    *b++ = '-';
  *b++ = ' ';
  Square ep = ep_square(pos);
  if (ep) {
    *b++ = char('a' + file_of(ep));
    *b++ = char('1' + rank_of(ep));
  } else {
    *b++ = '-';
  }
  int move_number = 1 + (pos->game_ply - (stm(pos) == BLACK)) / 2;
  snprintf(b, 128 - size_t(b - buffer), " %d %d", pos->st->rule50, move_number);
}
