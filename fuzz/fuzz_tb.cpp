// Tablebase loader and decoder fed damaged table files. The first input
// byte picks one table file of the list below, the rest replaces its
// content; every other table is the real file from the shared folder. A
// few positions of that material are probed: a bad file must give a failed
// probe (success 0) or some in-range value, never a crash or a read outside
// the file. The file layer is replaced here: every file lives in a heap
// block of exactly its size, so ASan sees any read past the end.
#include <dirent.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "fuzz_util.h"
#include "platform/file_map.h"
#include "tablebase/tbprobe.h"

#ifndef TARVIK_SHARED_DIR
#error "TARVIK_SHARED_DIR must name the shared data folder"
#endif

static const char *const Tables[] = {
    "KPvK.rtbw",  "KPvK.rtbz",  "KRvK.rtbw",  "KRvK.rtbz",  "KQvK.rtbz",  "KBNvK.rtbw",
    "KPPvK.rtbw", "KPPvK.rtbz", "KRPvK.rtbw", "KRPvK.rtbz", "KRvKR.rtbw", "KRvKR.rtbz",
    "KQvKQ.rtbw", "KQvKQ.rtbz", "KBvKP.rtbz", "KNvKP.rtbz", "KRvKB.rtbz", "KQPvK.rtbw",
};
constexpr int NUM_TABLES = sizeof(Tables) / sizeof(Tables[0]);
static const char *const Dir = "/fuzz-tb";

static std::unordered_map<std::string, std::vector<uint8_t>> RealFiles;
static std::string FuzzedName;
static const uint8_t *FuzzedData;
static size_t FuzzedSize;

struct OpenFile {
  const uint8_t *data;
  size_t size;
};
static std::vector<OpenFile> Open;

FileHandle file_open(const char *name) {
  size_t dl = std::strlen(Dir);
  if (std::strncmp(name, Dir, dl) || name[dl] != '/')
    return FILE_NONE;
  std::string base = name + dl + 1;
  if (base == FuzzedName) {
    Open.push_back({FuzzedData, FuzzedSize});
  } else {
    auto it = RealFiles.find(base);
    if (it == RealFiles.end())
      return FILE_NONE;
    Open.push_back({it->second.data(), it->second.size()});
  }
  return FileHandle(Open.size() - 1);
}

void file_close(FileHandle) {}

int64_t file_size(FileHandle fd) { return int64_t(Open[size_t(fd)].size); }

const uint8_t *file_map(FileHandle fd, int64_t size, MapHandle *handle) {
  uint8_t *copy = static_cast<uint8_t *>(std::malloc(size_t(size) + !size));
  if (size)
    std::memcpy(copy, Open[size_t(fd)].data, size_t(size));
  *handle = MapHandle(size);
  return copy;
}

void file_unmap(const uint8_t *data, MapHandle) { std::free(const_cast<uint8_t *>(data)); }

unsigned long file_error() { return 0; }

static void load_real_files() {
  std::string dir = std::string(TARVIK_SHARED_DIR) + "/tb";
  DIR *d = opendir(dir.c_str());
  FUZZ_CHECK(d != nullptr);
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 6 || name.compare(name.size() - 5, 4, ".rtb"))
      continue;
    // The listed tables and their captures need at most four pieces; the
    // larger files would only slow the start.
    if (name.size() - 6 > 4)
      continue;
    FILE *f = std::fopen((dir + "/" + name).c_str(), "rb");
    if (!f)
      continue;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
      bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    RealFiles[name] = std::move(bytes);
  }
  closedir(d);
}

// With FUZZ_TB_SEEDS=dir set, writes one seed per listed table (its index
// byte and the real file) into dir and exits: the seeds come from the shared
// folder at run time, so no table file is kept in the repository.
static void write_seeds(const char *dir) {
  for (int i = 0; i < NUM_TABLES; i++) {
    std::string path = std::string(dir) + "/" + Tables[i];
    FILE *f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    const std::vector<uint8_t> &bytes = RealFiles[Tables[i]];
    FUZZ_CHECK(!bytes.empty());
    std::fputc(i, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::exit(0);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_board_init();
  load_real_files();
  if (const char *dir = std::getenv("FUZZ_TB_SEEDS"))
    write_seeds(dir);
  return 0;
}

static uint64_t Rng;
static unsigned rnd(unsigned n) {
  Rng ^= Rng >> 12, Rng ^= Rng << 25, Rng ^= Rng >> 27;
  return unsigned((Rng * 2685821657736338717ULL) >> 32) % n;
}

// A random position of the table's material (either colour may hold the
// first side's pieces); false when the random placement was illegal.
static bool random_position(FuzzPos &fp, const std::string &material) {
  char board[64];
  std::memset(board, 0, sizeof(board));
  bool swap = rnd(2);
  int side = 0;
  for (char c : material) {
    if (c == '.')
      break;
    if (c == 'v') {
      side = 1;
      continue;
    }
    char pc = (side != swap) ? char(std::tolower(c)) : c;
    int sq;
    do
      sq = int(rnd(64));
    while (board[sq] || (c == 'P' && (sq < 8 || sq >= 56)));
    board[sq] = pc;
  }
  char fen[128], *p = fen;
  for (int r = 7; r >= 0; r--) {
    int empty = 0;
    for (int f = 0; f < 8; f++) {
      char pc = board[8 * r + f];
      if (!pc) {
        empty++;
        continue;
      }
      if (empty)
        *p++ = char('0' + empty), empty = 0;
      *p++ = pc;
    }
    if (empty)
      *p++ = char('0' + empty);
    if (r)
      *p++ = '/';
  }
  std::snprintf(p, size_t(fen + sizeof(fen) - p), " %c - - 0 1", rnd(2) ? 'w' : 'b');
  return fp.set(fen, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  static FuzzPos fp;
  const char *table = Tables[data[0] % NUM_TABLES];
  FuzzedName = table;
  FuzzedSize = size - 1;
  uint8_t *content = static_cast<uint8_t *>(std::malloc(FuzzedSize + 1));
  std::memcpy(content, data + 1, FuzzedSize);
  FuzzedData = content;
  const std::vector<uint8_t> &real = RealFiles[table];
  bool intact = real.size() == FuzzedSize && !std::memcmp(real.data(), content, FuzzedSize);
  bool dtz = std::strstr(table, ".rtbz") != nullptr;

  TB_init(Dir);
  Rng = 0x9E3779B97F4A7C15ULL ^ FuzzedSize;
  for (size_t i = 0; i < FuzzedSize; i += 97)
    Rng = Rng * 31 + content[i];
  Rng |= 1;
  for (int i = 0; i < 24; i++) {
    if (!random_position(fp, table))
      continue;
    int success;
    int v = dtz ? TB_probe_dtz(fp.pos, &success) : TB_probe_wdl(fp.pos, &success);
    FUZZ_CHECK(success >= 0 && success <= 2);
    if (!success) {
      FUZZ_CHECK(!intact || dtz);  // an intact WDL file answers every position
      continue;
    }
    if (dtz)
      FUZZ_CHECK(v >= -1100 && v <= 1100);
    else
      FUZZ_CHECK(v >= -2 && v <= 2);
  }
  TB_init("");
  Open.clear();
  std::free(content);
  return 0;
}
