#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "platform/memory.h"

// With NUMA binding the tables come from the calling thread's node. Both
// kinds of memory are released alike, so freeing does not depend on the
// setting in force by then.
static void *table_alloc(size_t n, size_t size) { return placed_alloc(n * size); }

static void table_free(void *p, size_t n, size_t size) { mem_free(p, n * size); }

bool eval_tables_alloc(Pos *pos) {
  pos->pawn_table = static_cast<PawnEntry *>(table_alloc(PAWN_TABLE_SIZE, sizeof(PawnEntry)));
  pos->material_table =
      static_cast<MaterialEntry *>(table_alloc(MATERIAL_TABLE_SIZE, sizeof(MaterialEntry)));
  if (pos->pawn_table && pos->material_table)
    return true;
  eval_tables_free(pos);
  return false;
}

void eval_tables_free(Pos *pos) {
  table_free(pos->pawn_table, PAWN_TABLE_SIZE, sizeof(PawnEntry));
  table_free(pos->material_table, MATERIAL_TABLE_SIZE, sizeof(MaterialEntry));
  pos->pawn_table = nullptr;
  pos->material_table = nullptr;
}
