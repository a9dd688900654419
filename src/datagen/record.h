// The training record: one position with its search score, best move and
// game result in 32 bytes, little-endian (layout in FORMAT.md). Files are
// plain concatenations of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/position.h"

constexpr size_t RECORD_SIZE = 32;

enum : int { RESULT_BLACK_WINS = 0, RESULT_DRAW = 1, RESULT_WHITE_WINS = 2 };

struct Record {
  uint8_t bytes[RECORD_SIZE];
};

// The fields of a record, unpacked.
struct RecordFields {
  uint64_t occupancy;
  uint8_t codes[32];  // code of the k-th occupied square
  int16_t score;      // side to move's view
  uint16_t move;      // packed as in the file
  bool black_to_move;
  int result;   // RESULT_*
  int ep_file;  // -1 when none
  bool chess960;
  uint8_t rule50;
  uint16_t move_number;
};

Record record_pack(const RecordFields &f);
RecordFields record_unpack(const Record &r);

// The record of a position; move is the engine's move (0 for none).
Record record_from_pos(const Pos *pos, Value score, Move move, int result);
// The result of an already written record changed (games are scored at their end).
void record_set_result(Record *r, int result);
int record_result(const Record &r);
int16_t record_score(const Record &r);

// The position as FEN (castling as file letters in Chess960, KQkq otherwise).
std::string record_fen(const Record &r);
// Sets pos (with room for at least two records at pos->st) to the record's
// position; false when it holds no valid position.
bool record_to_pos(const Record &r, Pos *pos);
// The best move in the engine's encoding for pos (the record's position):
// 0 when there is none or it is not legal there.
Move record_move(const Record &r, const Pos *pos);

// Text form, one record a line: "FEN | score | result | move", the score
// from White's view in internal units, the result 1.0, 0.5 or 0.0 (White's
// view), the move in UCI notation (Chess960 castling as king takes rook),
// "0000" for none. The move is optional when reading, and the result may
// also be written 1-0, 1/2-1/2 or 0-1.
std::string record_to_text(const Record &r);
// False (and *r untouched) when the line is no valid record.
bool record_from_text(const std::string &line, Record *r);

// Packs an engine move as the record stores it.
uint16_t record_pack_move(Move m);
