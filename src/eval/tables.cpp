#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "platform/memory.h"

// With NUMA binding the tables come from the calling thread's node. Both
// kinds of memory are released alike, so freeing does not depend on the
// setting in force by then.
static void *table_alloc(size_t n, size_t size) { return placed_alloc(n * size); }

static void table_free(void *p, size_t n, size_t size) { mem_free(p, n * size); }

bool eval_tables_alloc(EvalCaches *caches) {
  caches->pawn_table = static_cast<PawnEntry *>(table_alloc(PAWN_TABLE_SIZE, sizeof(PawnEntry)));
  caches->material_table =
      static_cast<MaterialEntry *>(table_alloc(MATERIAL_TABLE_SIZE, sizeof(MaterialEntry)));
  if (caches->pawn_table && caches->material_table)
    return true;
  eval_tables_free(caches);
  return false;
}

void eval_tables_free(EvalCaches *caches) {
  table_free(caches->pawn_table, PAWN_TABLE_SIZE, sizeof(PawnEntry));
  table_free(caches->material_table, MATERIAL_TABLE_SIZE, sizeof(MaterialEntry));
  caches->pawn_table = nullptr;
  caches->material_table = nullptr;
}
