/*
 * Converts positions between a Pos, the 32-byte record and a line of text. RecordFields is the
 * middle form: record_from_pos fills it and record_pack writes the bytes, while record_unpack
 * restores it for record_fen and the others. Going back to a Pos runs through FEN and pos_set, so
 * the FEN parser judges whether a record holds a position. Moves are stored as squares and
 * promotion only and regain their full encoding by a search through the legal moves. Piece codes
 * carry no squares: they follow the occupied squares from the lowest upwards, and writer and
 * reader must walk them in that same order.
 */
#include "datagen/record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/bitboard.h"
#include "board/notation.h"
#include "movegen/movegen.h"

// Codes 0 to 5 are the piece types counted from PAWN. The next one marks a rook that still has its
// castling right, so the rights need no field of their own.
static constexpr int CASTLING_ROOK = 6;

// Writes the low byte first whatever the host's byte order, so files can move between machines:
// 0x1234 becomes 34 12.
static void put16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
static uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

Record record_pack(const RecordFields &f) {
  Record r{};
  for (int i = 0; i < 8; i++)
    r.bytes[i] = uint8_t(f.occupancy >> (8 * i));
  const int n = popcount(f.occupancy);
  // Two codes share a byte, the even k in the low half. The bound of 32 keeps a bitboard with too
  // many bits from running into the score at byte 24.
  for (int k = 0; k < n && k < 32; k++)
    r.bytes[8 + k / 2] |= uint8_t((f.codes[k] & 15) << (k & 1 ? 4 : 0));
  put16(r.bytes + 24, uint16_t(f.score));
  put16(r.bytes + 26, f.move);
  // Bit 0 is the side to move, bits 1-2 the result, bit 3 tells that an en passant file follows in
  // bits 4-6, and bit 7 is Chess960. Black to move, a draw and the e-file (4) give 1 + 2 + 8 + 64
  // = 75.
  r.bytes[28] = uint8_t(f.black_to_move | (f.result & 3) << 1 |
                        (f.ep_file >= 0 ? 8 | (f.ep_file & 7) << 4 : 0) | (f.chess960 ? 128 : 0));
  r.bytes[29] = f.rule50;
  put16(r.bytes + 30, f.move_number);
  return r;
}

RecordFields record_unpack(const Record &r) {
  RecordFields f{};
  for (int i = 0; i < 8; i++)
    f.occupancy |= uint64_t(r.bytes[i]) << (8 * i);
  const int n = popcount(f.occupancy);
  for (int k = 0; k < n && k < 32; k++)
    f.codes[k] = uint8_t(r.bytes[8 + k / 2] >> (k & 1 ? 4 : 0) & 15);
  // The cast through int16_t brings back the sign of a negative score.
  f.score = int16_t(get16(r.bytes + 24));
  f.move = get16(r.bytes + 26);
  f.black_to_move = r.bytes[28] & 1;
  f.result = r.bytes[28] >> 1 & 3;
  // Bit 3 is needed because file 0 is the a-file and cannot also mean none.
  f.ep_file = r.bytes[28] & 8 ? r.bytes[28] >> 4 & 7 : -1;
  f.chess960 = r.bytes[28] & 128;
  f.rule50 = r.bytes[29];
  f.move_number = get16(r.bytes + 30);
  return f;
}

uint16_t record_pack_move(Move m) {
  if (!m || m == MOVE_NULL)
    return 0;
  // Promotions count from knight = 1 to queen = 4, leaving 0 for other moves. The move e2e4 goes
  // from square 12 to 28 and packs to 12 + 28 * 64 = 1804. No real move packs to 0, since its two
  // squares differ.
  int promo = move_type(m) == PROMOTION ? promotion_type(m) - KNIGHT + 1 : 0;
  return uint16_t(from_sq(m) | to_sq(m) << 6 | promo << 12);
}

Record record_from_pos(const Pos *pos, Value score, Move move, int result) {
  RecordFields f{};
  f.occupancy = pieces(pos);
  Bitboard castling_rooks = 0;
  // The four rights are single bits (1, 2, 4, 8), and each bit is also the index of its rook's
  // square.
  for (int cr = 1; cr <= 8; cr <<= 1)
    if (pos->st->castling_rights & cr)
      castling_rooks |= sq_bb(pos->castling_rook_square[cr]);
  int k = 0;
  for (Bitboard b = f.occupancy; b;) {
    Square s = pop_lsb(&b);
    Piece pc = piece_on(pos, s);
    int code = castling_rooks & sq_bb(s) ? CASTLING_ROOK : type_of(pc) - PAWN;
    f.codes[k++] = uint8_t(code | color_of(pc) << 3);
  }
  f.score = int16_t(score);
  f.move = record_pack_move(move);
  f.black_to_move = stm(pos) == BLACK;
  f.result = result;
  // Square 0 can stand for none because a1 is never an en passant square.
  f.ep_file = ep_square(pos) ? file_of(ep_square(pos)) : -1;
  f.chess960 = is_chess960(pos);
  f.rule50 = pos->st->rule50;
  // Black's ply is taken back to White's of the same move: at game_ply 7 with Black to move, 1 +
  // (7 - 1) / 2 = 4.
  f.move_number = uint16_t(1 + (pos->game_ply - (stm(pos) == BLACK)) / 2);
  return record_pack(f);
}

void record_set_result(Record *r, int result) {
  // Only bits 1-2 change: 75 with its draw turned into a white win becomes 73 + 4 = 77.
  r->bytes[28] = uint8_t((r->bytes[28] & ~6) | (result & 3) << 1);
}

int record_result(const Record &r) { return r.bytes[28] >> 1 & 3; }
int16_t record_score(const Record &r) { return int16_t(get16(r.bytes + 24)); }

std::string record_fen(const Record &r) {
  const RecordFields f = record_unpack(r);
  int board[64];
  for (int s = 0; s < 64; s++)
    board[s] = -1;
  int k = 0;
  for (Bitboard b = f.occupancy; b;)
    board[pop_lsb(&b)] = f.codes[k++];
  std::string fen;
  std::string castling[2];
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      int code = board[rank * 8 + file];
      if (code < 0) {
        empty++;
        continue;
      }
      if (empty)
        fen += char('0' + empty);
      empty = 0;
      int colour = code >> 3, piece = code & 7;
      // The right is noted as a file letter, upper case for White, and the piece is then written
      // as a plain rook. Files are visited from a to h, so the letters gather queenside first and
      // are read backwards below.
      if (piece == CASTLING_ROOK) {
        piece = ROOK - PAWN;
        castling[colour] += char((colour ? 'a' : 'A') + file);
      }
      fen += piece > KING - PAWN ? '?' : "PNBRQK"[piece] + (colour ? 'a' - 'A' : 0);
    }
    if (empty)
      fen += char('0' + empty);
    if (rank)
      fen += '/';
  }
  fen += f.black_to_move ? " b " : " w ";
  // Outside Chess960 a castling rook stands in a corner: h is K, a is Q.
  std::string rights;
  for (int colour = 0; colour < 2; colour++) {
    std::string &c = castling[colour];
    // Kingside first, as FEN writes them.
    for (int i = int(c.size()) - 1; i >= 0; i--) {
      char letter = c[size_t(i)];
      if (!f.chess960)
        letter = (letter == 'h' || letter == 'H')   ? (colour ? 'k' : 'K')
                 : (letter == 'a' || letter == 'A') ? (colour ? 'q' : 'Q')
                                                    : letter;
      rights += letter;
    }
  }
  fen += rights.empty() ? "-" : rights;
  fen += ' ';
  if (f.ep_file >= 0) {
    fen += char('a' + f.ep_file);
    // With Black to move the pawn that just advanced two squares is White's, so the target is on
    // rank 3; otherwise it is on rank 6.
    fen += f.black_to_move ? '3' : '6';
  } else {
    fen += '-';
  }
  fen += ' ' + std::to_string(f.rule50) + ' ' + std::to_string(f.move_number);
  return fen;
}

bool record_to_pos(const Record &r, Pos *pos) {
  // The count comes first because record_fen takes one of only 32 codes for each occupied square.
  if (popcount(record_unpack(r).occupancy) > 32)
    return false;
  return pos_set(pos, record_fen(r).c_str(), record_unpack(r).chess960);
}

Move record_move(const Record &r, const Pos *pos) {
  const uint16_t packed = get16(r.bytes + 26);
  if (!packed)
    return MOVE_NONE;
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(pos, list);
  // Comparing packed forms restores what the record leaves out, such as the castling type, and
  // yields MOVE_NONE for a move that is not legal here.
  for (ScoredMove *m = list; m < end; m++)
    if (record_pack_move(m->move) == packed)
      return m->move;
  return MOVE_NONE;
}

static const char *result_text(int result) {
  return result == RESULT_WHITE_WINS ? "1.0" : result == RESULT_DRAW ? "0.5" : "0.0";
}

std::string record_to_text(const Record &r) {
  const RecordFields f = record_unpack(r);
  // The record holds the mover's view and the text White's; record_from_text turns it back.
  int white_score = f.black_to_move ? -f.score : f.score;
  std::string text =
      record_fen(r) + " | " + std::to_string(white_score) + " | " + result_text(f.result) + " | ";
  // The move text needs the position; a record that holds none keeps "0000".
  Pos pos{};
  Stack st[2]{};
  pos.st = st;
  char buf[8];
  Move m = record_to_pos(r, &pos) ? record_move(r, &pos) : MOVE_NONE;
  return text + (m ? uci_move(buf, m, f.chess960) : "0000");
}

static std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The text must match a form exactly, so "1.00" is refused, and *result is then left alone.
static bool parse_result(const std::string &t, int *result) {
  static const struct {
    const char *text;
    int result;
  } forms[] = {{"1.0", RESULT_WHITE_WINS}, {"1", RESULT_WHITE_WINS},  {"1-0", RESULT_WHITE_WINS},
               {"0.5", RESULT_DRAW},       {"1/2-1/2", RESULT_DRAW},  {"0.0", RESULT_BLACK_WINS},
               {"0", RESULT_BLACK_WINS},   {"0-1", RESULT_BLACK_WINS}};
  for (const auto &f : forms)
    if (t == f.text) {
      *result = f.result;
      return true;
    }
  return false;
}

// The move text matched against the legal moves, in either castling notation.
static Move parse_move(const Pos *pos, const std::string &t) {
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(pos, list);
  char buf[8];
  for (ScoredMove *m = list; m < end; m++)
    if (t == uci_move(buf, m->move, 1) || t == uci_move(buf, m->move, 0))
      return m->move;
  return MOVE_NONE;
}

bool record_from_text(const std::string &line, Record *r) {
  std::string field[4];
  int n = 0;
  size_t at = 0;
  // Splits at the bars into at most four fields; whatever follows a fourth bar is ignored.
  while (n < 4) {
    size_t bar = line.find('|', at);
    field[n++] = trim(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos)
      break;
    at = bar + 1;
  }
  if (n < 3)
    return false;
  char *end;
  long score = std::strtol(field[1].c_str(), &end, 10);
  int result;
  if (field[1].empty() || *end || score < INT16_MIN || score > INT16_MAX ||
      !parse_result(field[2], &result))
    return false;
  Pos pos{};
  Stack st[2]{};
  pos.st = st;
  // A Chess960 position names its castling rooks by file.
  const std::string &fen = field[0];
  // Finds the space before the third FEN field, the castling rights. In "... w HAha - 0 1" the
  // letters HAha are not all among KQkq-, so the position is set up as Chess960; a lone "-" leaves
  // it standard.
  size_t sp = fen.find(' ', fen.find(' ') + 1);
  std::string rights =
      sp == std::string::npos ? "" : fen.substr(sp + 1, fen.find(' ', sp + 1) - sp - 1);
  bool chess960 = rights.find_first_not_of("KQkq-") != std::string::npos;
  if (!pos_set(&pos, fen.c_str(), chess960))
    return false;
  Move m = MOVE_NONE;
  // A missing fourth field or "0000" means no move. An empty field after a third bar matches no
  // legal move, so the line is refused.
  if (n == 4 && field[3] != "0000" && !(m = parse_move(&pos, field[3])))
    return false;
  if (stm(&pos) == BLACK)
    score = -score;
  *r = record_from_pos(&pos, Value(score), m, result);
  return true;
}
