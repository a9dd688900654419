// The tablebase tests' reference data, table file listings and quiet start-up.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/psqt.h"
#include "out_capture.h"
#include "tablebase/tbprobe.h"
#include "test_files.h"
#include "test_pos.h"

struct TbRefLine {
  std::string fen;
  int wdl, dtz;
};

// Blank lines and lines starting with '#' are skipped. A file that cannot be opened gives an empty
// vector, not an error.
inline std::vector<TbRefLine> tb_read_reference(const std::string &file) {
  std::vector<TbRefLine> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream ls(line);
    TbRefLine r;
    // A FEN contains spaces, so it is cut at the tab; the two numbers after it are split on
    // whitespace.
    std::getline(ls, r.fen, '\t');
    ls >> r.wdl >> r.dtz;
    out.push_back(r);
  }
  return out;
}

// Material name of a FEN as the tables are named, White first (KRPvKR).
inline std::string tb_fen_material(const std::string &fen) {
  std::string w = "K", b = "K";
  // The outer loop fixes the letter order whatever the board order: a White pawn met before a rook
  // still gives KRP.
  for (const char *p = "QRBNP"; *p; p++)
    for (char c : fen.substr(0, fen.find(' '))) {
      if (c == *p)
        w += *p;
      // Lower-case ASCII letters lie 32 above upper-case ones.
      if (c == *p + 32)
        b += *p;
    }
  return w + "v" + b;
}

inline std::vector<std::string> tb_list_dir(const std::string &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a missing directory gives an empty list instead of an exception.
  for (const auto &e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  return names;
}

inline void tb_init_quiet(const std::string &path) {
  // Destroyed after TB_init returns, which restores the previous output target.
  OutCapture quiet;
  TB_init(path.c_str());
}

inline std::string tb_read_file(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
