// Specialised endgame evaluation and scaling functions, and the KPK bitbase.
#pragma once

#include "board/position.h"

// Evaluation functions return a Value for the side to move; scaling
// functions return a factor 0..SF_MAX or SF_NONE.
typedef int (*EndgameFn)(const Pos *pos, Color strongSide);

enum : int {
  EG_NONE,
  EG_KPK,
  EG_KNNK,
  EG_KBNK,
  EG_KRKP,
  EG_KRKB,
  EG_KRKN,
  EG_KQKP,
  EG_KQKR,
  EG_KXK,
  EG_SCALE_KNPK,
  EG_SCALE_KNPKB,
  EG_SCALE_KRPKR,
  EG_SCALE_KRPKB,
  EG_SCALE_KBPKB,
  EG_SCALE_KBPKN,
  EG_SCALE_KBPPKB,
  EG_SCALE_KRPPKRP,
  EG_SCALE_KBPSK,
  EG_SCALE_KQKRPS,
  EG_SCALE_KPSK,
  EG_SCALE_KPKP,
  EG_COUNT
};

extern const EndgameFn endgame_funcs[EG_COUNT];

int EvaluateKPK(const Pos *pos, Color strongSide);
int EvaluateKNNK(const Pos *pos, Color strongSide);
int EvaluateKBNK(const Pos *pos, Color strongSide);
int EvaluateKRKP(const Pos *pos, Color strongSide);
int EvaluateKRKB(const Pos *pos, Color strongSide);
int EvaluateKRKN(const Pos *pos, Color strongSide);
int EvaluateKQKP(const Pos *pos, Color strongSide);
int EvaluateKQKR(const Pos *pos, Color strongSide);
int EvaluateKXK(const Pos *pos, Color strongSide);
int ScaleKNPK(const Pos *pos, Color strongSide);
int ScaleKNPKB(const Pos *pos, Color strongSide);
int ScaleKRPKR(const Pos *pos, Color strongSide);
int ScaleKRPKB(const Pos *pos, Color strongSide);
int ScaleKBPKB(const Pos *pos, Color strongSide);
int ScaleKBPKN(const Pos *pos, Color strongSide);
int ScaleKBPPKB(const Pos *pos, Color strongSide);
int ScaleKRPPKRP(const Pos *pos, Color strongSide);
int ScaleKBPsK(const Pos *pos, Color strongSide);
int ScaleKQKRPs(const Pos *pos, Color strongSide);
int ScaleKPsK(const Pos *pos, Color strongSide);
int ScaleKPKP(const Pos *pos, Color strongSide);

// Squares normalised so that the pawn side is White with its pawn on files a-d.
void bitbases_init();
bool bitbases_probe(Square wksq, Square psq, Square bksq, Color us);
