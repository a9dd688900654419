// Registry of the tablebase files found in the configured directories, and
// their read-only mapping.
#include "tablebase/tbcore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/out.h"
#include "tablebase/tbprobe.h"

// Finds out which tables exist and lets probes look them up by material. TB_init splits the path
// list and has tb_enumerate_names feed candidate names to init_tb, which registers a name whose
// .rtbw file opens in TB_piece or TB_pawn and enters it in TB_hash under the key of either colour.
// No file is mapped at that point; map_file does that later, one file at a time, and the two free
// functions undo it. A new path goes through TB_free first, so entry pointers must not be kept
// across TB_init.
WdlPieceEntry TB_piece[TBMAX_PIECE];
WdlPawnEntry TB_pawn[TBMAX_PAWN];
int TBnum_piece, TBnum_pawn;
TbHashSlot TB_hash[1 << TBHASHBITS][HSHMAX];
DtzCacheSlot DTZ_table[DTZ_ENTRIES];
std::mutex TB_mutex;
int TB_MaxCardinality;

// Private copy of the path list, with its separators overwritten by zeros. The elements of paths
// point into it, so the two are freed together.
static char *path_string;
static char **paths;
static int num_paths;
static bool initialized;

static const char pchr[] = "KQRBNP";
// Piece codes of the letters of pchr for White; Black adds 8.
static const int pchr_code[6] = {W_KING, W_QUEEN, W_ROOK, W_BISHOP, W_KNIGHT, W_PAWN};

FileHandle open_tb(const char *name, const char *suffix) {
  char file[TB_NAME_MAX];
  for (int i = 0; i < num_paths; i++) {
    int len = snprintf(file, sizeof(file), "%s/%s%s", paths[i], name, suffix);
    if (len < 0 || len >= int(sizeof(file)))
      continue;  // would not fit: skip the directory
    FileHandle fd = file_open(file);
    if (fd != FILE_NONE)
      return fd;
  }
  return FILE_NONE;
}

// Null means that the file wasn't found or its size couldn't be read; a failed mapping ends the
// process. The file handle is closed here, so the caller keeps only map_handle for the unmapping.
const uint8_t *map_file(const char *name, const char *suffix, MapHandle *map_handle,
                        uint64_t *size) {
  FileHandle fd = open_tb(name, suffix);
  if (fd == FILE_NONE)
    return nullptr;
  int64_t fsize = file_size(fd);
  if (fsize < 0) {
    file_close(fd);
    return nullptr;
  }
  const uint8_t *data = file_map(fd, fsize, map_handle);
  if (!data) {
    fprintf(stderr, "MapViewOfFile() failed, name = %s%s, error = %lu.\n", name, suffix,
            file_error());
    exit(1);
  }
  file_close(fd);
  *size = uint64_t(fsize);
  return data;
}

// The symbol lengths share the structure's allocation, so one free releases both. A second call
// does nothing.
static void free_pairs(PairsTable **p) {
  free(*p);
  *p = nullptr;
}

static void unmap_entry(TbEntry *e) {
  if (e->file_data)
    file_unmap(e->file_data, e->map_handle);
  e->file_data = nullptr;
  e->map_handle = 0;
  e->file_size = 0;
}

// The entry itself lives in a static array and stays. loaded is left as it is; init_tb clears it
// when the slot is registered again.
void free_wdl_entry(TbEntry *entry) {
  unmap_entry(entry);
  if (!entry->with_pawns) {
    WdlPieceEntry *e = reinterpret_cast<WdlPieceEntry *>(entry);
    free_pairs(&e->pairs[0]);
    free_pairs(&e->pairs[1]);
  } else {
    WdlPawnEntry *e = reinterpret_cast<WdlPawnEntry *>(entry);
    for (int f = 0; f < 4; f++) {
      free_pairs(&e->files[f].pairs[0]);
      free_pairs(&e->files[f].pairs[1]);
    }
  }
}

// Deletes the entry as well, so the caller must drop its pointer. The delete goes through the full
// type because TbEntry has no virtual destructor.
void free_dtz_entry(TbEntry *entry) {
  unmap_entry(entry);
  if (!entry->with_pawns) {
    DtzPieceEntry *e = reinterpret_cast<DtzPieceEntry *>(entry);
    free_pairs(&e->pairs);
    delete e;
  } else {
    DtzPawnEntry *e = reinterpret_cast<DtzPawnEntry *>(entry);
    for (int f = 0; f < 4; f++)
      free_pairs(&e->files[f].pairs);
    delete e;
  }
}

// Only the entry pointer tells a used slot from a free one, so a slot cleared by tb_mark_corrupt
// isn't reused before TB_free.
static void add_to_hash(TbEntry *entry, Key key) {
  TbHashSlot *bucket = TB_hash[key >> (64 - TBHASHBITS)];
  for (int i = 0; i < HSHMAX; i++)
    if (!bucket[i].entry) {
      bucket[i].key = key;
      bucket[i].entry = entry;
      return;
    }
  fprintf(stderr, "HSHMAX too low!\n");
  exit(1);
}

TbEntry *tb_find(Key key, TbHashSlot **slot) {
  TbHashSlot *bucket = TB_hash[key >> (64 - TBHASHBITS)];
  for (int i = 0; i < HSHMAX; i++)
    if (bucket[i].key == key && bucket[i].entry) {
      if (slot)
        *slot = &bucket[i];
      return bucket[i].entry;
    }
  return nullptr;
}

// An asymmetric material sits in two slots, hence the full scan. The entry pointers stay, since a
// cleared key is enough to make tb_find miss; the key test keeps a second call from printing
// again.
void tb_mark_corrupt(TbEntry *entry) {
  std::lock_guard<std::mutex> lock(TB_mutex);
  bool found = false;
  for (auto &bucket : TB_hash)
    for (TbHashSlot &s : bucket)
      if (s.entry == entry && s.key) {
        s.key = 0;
        found = true;
      }
  if (found)
    fprintf(stderr, "Corrupted table.\n");
}

static void init_tb(const char *name) {
  FileHandle fd = open_tb(name, ".rtbw");
  if (fd == FILE_NONE)
    return;
  file_close(fd);

  int pcs[16] = {};
  int color = 0;
  for (const char *s = name; *s; s++) {
    if (*s == 'v') {
      color = 8;
      continue;
    }
    const char *p = strchr(pchr, *s);
    if (p && *s)
      pcs[pchr_code[p - pchr] | color]++;
  }
  // key2 is the same material with the colours exchanged: for KRvK it counts the rook as Black's.
  // Equal sums mean a symmetric material such as KRvKR.
  Key key = 0, key2 = 0;
  for (int pc = 0; pc < 16; pc++) {
    key += Key(pcs[pc]) * mat_key[pc];
    key2 += Key(pcs[pc]) * mat_key[pc ^ 8];
  }
  bool with_pawns = pcs[W_PAWN] + pcs[B_PAWN] > 0;

  TbEntry *entry;
  if (with_pawns) {
    if (TBnum_pawn == TBMAX_PAWN) {
      fprintf(stderr, "TBMAX_PAWN limit too low!\n");
      exit(1);
    }
    WdlPawnEntry *e = &TB_pawn[TBnum_pawn++];
    e->pawn_counts[0] = uint8_t(pcs[W_PAWN]);
    e->pawn_counts[1] = uint8_t(pcs[B_PAWN]);
    // KPPvKP gives counts 1 and 2 with Black leading, KNvKP gives 1 and 0; on a tie White leads.
    if (pcs[B_PAWN] > 0 && (pcs[W_PAWN] == 0 || pcs[B_PAWN] < pcs[W_PAWN])) {
      e->pawn_counts[0] = uint8_t(pcs[B_PAWN]);
      e->pawn_counts[1] = uint8_t(pcs[W_PAWN]);
    }
    entry = &e->hdr;
  } else {
    if (TBnum_piece == TBMAX_PIECE) {
      fprintf(stderr, "TBMAX_PIECE limit too low!\n");
      exit(1);
    }
    WdlPieceEntry *e = &TB_piece[TBnum_piece++];
    // Counts the piece codes that occur once. The kings give two of them, so KRvK reaches three,
    // while KRRvK stays at two.
    int unique = 0;
    for (int pc = 0; pc < 16; pc++)
      unique += pcs[pc] == 1;
    e->lead_kind = unique >= 3 ? 0 : 2;
    entry = &e->hdr;
  }
  int n = 0;
  for (int pc = 0; pc < 16; pc++)
    n += pcs[pc];
  entry->key = key;
  entry->file_data = nullptr;
  entry->map_handle = 0;
  entry->file_size = 0;
  entry->loaded = 0;
  entry->num_pieces = uint8_t(n);
  entry->symmetric = key == key2;
  entry->with_pawns = with_pawns;
  if (n > TB_MaxCardinality)
    TB_MaxCardinality = n;

  add_to_hash(entry, key);
  if (key2 != key)
    add_to_hash(entry, key2);
}

// Of two names that differ only by exchanged colours, one is made. That gives 510 names, 254 of
// them without pawns, which is exactly what the two registries can hold.
void tb_enumerate_names(void (*fn)(const char *name)) {
  char s[16];
  for (int a = 1; a < 6; a++) {
    snprintf(s, sizeof(s), "K%cvK", pchr[a]);
    fn(s);
  }
  for (int a = 1; a < 6; a++)
    for (int b = a; b < 6; b++) {
      snprintf(s, sizeof(s), "K%cvK%c", pchr[a], pchr[b]);
      fn(s);
    }
  for (int a = 1; a < 6; a++)
    for (int b = a; b < 6; b++) {
      snprintf(s, sizeof(s), "K%c%cvK", pchr[a], pchr[b]);
      fn(s);
    }
  for (int a = 1; a < 6; a++)
    for (int b = a; b < 6; b++)
      for (int c = 1; c < 6; c++) {
        snprintf(s, sizeof(s), "K%c%cvK%c", pchr[a], pchr[b], pchr[c]);
        fn(s);
      }
  for (int a = 1; a < 6; a++)
    for (int b = a; b < 6; b++)
      for (int c = b; c < 6; c++) {
        snprintf(s, sizeof(s), "K%c%c%cvK", pchr[a], pchr[b], pchr[c]);
        fn(s);
      }
  // When c equals a, d starts at b. So KQRvKQQ is left out, because KQQvKQR already covers that
  // material.
  for (int a = 1; a < 6; a++)
    for (int b = a; b < 6; b++)
      for (int c = a; c < 6; c++)
        for (int d = (c == a ? b : c); d < 6; d++) {
          snprintf(s, sizeof(s), "K%c%cvK%c%c", pchr[a], pchr[b], pchr[c], pchr[d]);
          fn(s);
        }
  for (int a = 1; a < 6; a++)
    for (int b = a; b < 6; b++)
      for (int c = b; c < 6; c++)
        for (int d = 1; d < 6; d++) {
          snprintf(s, sizeof(s), "K%c%c%cvK%c", pchr[a], pchr[b], pchr[c], pchr[d]);
          fn(s);
        }
  for (int a = 1; a < 6; a++)
    for (int b = a; b < 6; b++)
      for (int c = b; c < 6; c++)
        for (int d = c; d < 6; d++) {
          snprintf(s, sizeof(s), "K%c%c%c%cvK", pchr[a], pchr[b], pchr[c], pchr[d]);
          fn(s);
        }
}

// Undoes TB_init except for the index tables. It takes no lock, so no probe may be running. The
// entry counts are cleared only after the loops that need them.
static void TB_free() {
  free(path_string);
  free(paths);
  path_string = nullptr;
  paths = nullptr;
  num_paths = 0;
  for (int i = 0; i < TBnum_piece; i++)
    free_wdl_entry(&TB_piece[i].hdr);
  for (int i = 0; i < TBnum_pawn; i++)
    free_wdl_entry(&TB_pawn[i].hdr);
  for (DtzCacheSlot &s : DTZ_table) {
    if (s.entry)
      free_dtz_entry(s.entry);
    s = DtzCacheSlot{0, 0, nullptr};
  }
  for (auto &bucket : TB_hash)
    for (TbHashSlot &s : bucket) {
      s.key = 0;
      s.entry = nullptr;
    }
  TBnum_piece = TBnum_pawn = 0;
  TB_MaxCardinality = 0;
}

void TB_init(const char *path) {
  if (!initialized) {
    tb_init_indices();
    initialized = true;
  }
  if (path_string)
    TB_free();
  if (!path || !*path || !strcmp(path, "<empty>"))
    return;

  path_string = strdup(path);
  size_t len = strlen(path_string);
  // Room for the worst case of one-character paths: a;b;c has five characters and three paths, and
  // 5 / 2 + 2 gives four pointers.
  paths = static_cast<char **>(malloc(sizeof(char *) * (len / 2 + 2)));
  for (size_t i = 0; i < len; i++)
    if (is_dir_list_separator(path_string[i]))
      path_string[i] = 0;
  for (size_t i = 0; i < len;) {
    if (path_string[i]) {
      paths[num_paths++] = &path_string[i];
      i += strlen(&path_string[i]);
    } else {
      i++;
    }
  }

  tb_enumerate_names(init_tb);
  out_line("info string Found %d tablebases.\n", TBnum_piece + TBnum_pawn);
}

// Writes one byte per piece plus the v and the terminator; name must have room for them. White K
// against Black KR gives KvKR, or KRvK with mirror set.
void prt_str(const Pos *pos, char *name, bool mirror) {
  Color c = mirror ? BLACK : WHITE;
  for (int side = 0; side < 2; side++, c ^= 1) {
    if (side)
      *name++ = 'v';
    for (int i = 0; i < 6; i++) {
      int n = popcount(pieces_cp(pos, c, type_of(pchr_code[i])));
      while (n-- > 0)
        *name++ = pchr[i];
    }
  }
  *name = 0;
}

Key calc_key(const Pos *pos, bool mirror) {
  Key key = 0;
  for (Color c = WHITE; c <= BLACK; c++)
    for (PieceType pt = PAWN; pt <= KING; pt++)
      key += Key(popcount(pieces_cp(pos, c, pt))) * mat_key[make_piece(mirror ? c ^ 1 : c, pt)];
  return key;
}
