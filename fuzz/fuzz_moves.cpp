// Move-text parser: the first line is a FEN (empty: the start position), the
// rest are move texts. Every text that uci_to_move accepts must be a legal
// move that prints back as the same text; accepted moves are played, so long
// lists walk through real games.
#include <cctype>

#include "fuzz_util.h"
#include "uci/notation.h"

static bool is_legal_move(FuzzPos &fp, Move m) {
  ScoredMove *end = generate_legal(fp.pos, fp.pos->st->end_moves = (fp.pos->st - 1)->end_moves);
  for (ScoredMove *s = (fp.pos->st - 1)->end_moves; s < end; s++)
    if (s->move == m)
      return true;
  return false;
}

static void play(FuzzPos &fp, char *moves, int chess960) {
  int played = 0;
  for (char *tok = std::strtok(moves, " \t\r\n"); tok; tok = std::strtok(nullptr, " \t\r\n")) {
    Move m = uci_to_move(fp.pos, tok);
    if (m == MOVE_NONE)
      continue;
    FUZZ_CHECK(is_legal_move(fp, m));
    char text[8], want[8];
    uci_move(text, m, chess960);
    std::snprintf(want, sizeof(want), "%s", tok);
    if (std::strlen(want) == 5)
      want[4] = char(std::tolower(static_cast<unsigned char>(want[4])));
    FUZZ_CHECK(std::strcmp(text, want) == 0);
    if (++played >= FuzzPos::RECORDS - FuzzPos::FIRST - 8)
      return;
    do_move(fp.pos, m, gives_check(fp.pos, fp.pos->st, m));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192)
    return 0;
  static FuzzPos fp;
  char *text = fuzz_cstring(data, size);
  char *nl = std::strchr(text, '\n');
  char *moves = nl ? nl + 1 : text + std::strlen(text);
  if (nl)
    *nl = 0;
  size_t len = std::strlen(moves);
  char *copy = static_cast<char *>(std::malloc(len + 1));
  for (int chess960 = 0; chess960 < 2; chess960++) {
    if (!fp.set(*text ? text : StartFEN, chess960))
      break;
    std::memcpy(copy, moves, len + 1);
    play(fp, copy, chess960);
  }
  std::free(copy);
  std::free(text);
  return 0;
}
