#include <cstdlib>

#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"

bool eval_tables_alloc(Pos *pos) {
  pos->pawn_table = static_cast<PawnEntry *>(calloc(PAWN_TABLE_SIZE, sizeof(PawnEntry)));
  pos->material_table =
      static_cast<MaterialEntry *>(calloc(MATERIAL_TABLE_SIZE, sizeof(MaterialEntry)));
  if (pos->pawn_table && pos->material_table)
    return true;
  eval_tables_free(pos);
  return false;
}

void eval_tables_free(Pos *pos) {
  free(pos->pawn_table);
  free(pos->material_table);
  pos->pawn_table = nullptr;
  pos->material_table = nullptr;
}
