// The learned evaluation: running sums against a full recount over real
// move sequences, the vector loops against the plain ones, the file format
// and the engine's handling of a file it cannot use.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "eval/network.h"
#include "platform/memory.h"
#include "test_files.h"
#include "test_pos.h"
#include "uci_harness.h"

namespace {

// The networks here live in memory from placed_alloc, so the pointer must give them back through
// mem_free, with the size they were allocated with, and not through delete.
struct NetDeleter {
  void operator()(Network *n) const { mem_free(n, sizeof(Network)); }
};
using NetPtr = std::unique_ptr<Network, NetDeleter>;

// Weights drawn at random; small, as training leaves them, unless wide,
// where sums wrap and clip.
NetPtr random_network(uint32_t seed, int spread = 40) {
  // No constructor runs on this memory; the loops below fill the fields. The draws come in a fixed
  // order, so the same seed and spread give the same weights again, which the file test uses when
  // it builds two equal networks from seed 12.
  NetPtr net(static_cast<Network *>(placed_alloc(sizeof(Network))));
  std::mt19937 rng(seed);
  // Only the input weights and their biases follow spread; output weights stay within -127 to 127
  // even for a wide network.
  std::uniform_int_distribution<int> w(-spread, spread), out(-127, 127);
  for (auto &row : net->ft_weight)
    for (int16_t &v : row)
      v = int16_t(w(rng));
  // The shift by 60 makes the biases positive at the default spread: they lie between 20 and 100.
  for (int16_t &v : net->ft_bias)
    v = int16_t(w(rng) + 60);
  for (auto &bucket : net->out_weight)
    for (auto &half : bucket)
      for (int16_t &v : half)
        v = int16_t(out(rng));
  // Each output gets a bias of its own (1234, 934, 634 and so on), so reading the wrong bucket
  // changes the result.
  for (int b = 0; b < NET_BUCKETS; b++)
    net->out_bias[b] = 1234 - 300 * b;
  net->scale = 1000;
  return net;
}

// Pairs net_stack_free with net_stack_alloc, so a stack is released even when an assertion leaves
// the test early.
struct StackDeleter {
  void operator()(NetStack *ns) const { net_stack_free(ns); }
};

// Compares only the sums, byte for byte. They are integers, so a correct update has no rounding to
// excuse a difference.
bool sums_equal(const NetAccumulator &a, const NetAccumulator &b) {
  return std::memcmp(a.sum, b.sum, sizeof(a.sum)) == 0;
}

// Walks legal moves at random, preferring the special kinds, with null moves
// between, and after a random number of plies (so that the update catches
// up over several moves) compares the running sums with a recount; unmakes
// every move again with the same check.
TEST(NetworkSums, IncrementalEqualsRecountAlongRandomGames) {
  // The starts bring the rare moves within reach: in the second, c4xd3 en passant is possible at
  // once, and in the third both sides have a pawn one step from promotion. The last two castle
  // under Chess960 rules from unusual king and rook squares.
  const struct {
    const char *fen;
    int chess960;
  } starts[] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 0},
      {"rnbqkbnr/pp1ppppp/8/8/2pPP3/8/PPP2PPP/RNBQKBNR b KQkq d3 0 3", 0},
      {"8/1P4k1/8/8/8/8/5p2/K7 w - - 0 1", 0},
      {"1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/1RK2R2 w BFbf - 0 1", 1},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 1},
  };
  auto net = random_network(7);
  std::unique_ptr<NetStack, StackDeleter> ns(net_stack_alloc());
  ASSERT_NE(ns, nullptr);
  std::mt19937 rng(11);
  // Indexed by move_type, with one counter for each of the four kinds.
  int seen[4] = {}, nulls = 0, checks = 0;
  NetAccumulator fresh;
  for (const auto &s : starts)
    for (int game = 0; game < 6; game++) {
      TestPos t;
      ASSERT_TRUE(t.set(s.fen, s.chess960)) << s.fen;
      // The board was just set anew, so nothing on the stack from the previous game may be carried
      // over.
      net_reset(ns.get());
      std::vector<Move> played;  // MOVE_NULL for a null move
      int until_check = 0;
      // until_check counts the calls to skip. A draw of 2 lets two calls return early and the
      // third one compares, so the update then has up to three plies to catch up on. Comparing
      // after every move would test only single steps.
      auto check = [&](const char *when) {
        if (until_check-- > 0)
          return;
        until_check = int(rng() % 3);
        const NetAccumulator *a = net_update(net.get(), t.pos, ns.get());
        net_refresh(net.get(), t.pos, &fresh);
        ASSERT_TRUE(sums_equal(*a, fresh)) << when << " " << t.fen();
        checks++;
      };
      for (int ply = 0; ply < 100; ply++) {
        std::vector<Move> moves = legal_moves(t.pos);
        if (moves.empty())
          break;
        // A null move in check would leave the king to be captured, so one is tried only out of
        // check, in about one of eight such plies.
        if (!checkers(t.pos) && rng() % 8 == 0) {
          do_null_move(t.pos);
          // A null move moves no piece but still gets its own stack entry, because the way back
          // pops once for every entry in played.
          net_push(ns.get());
          played.push_back(MOVE_NULL);
          nulls++;
        } else {
          // Besides promotions, en passant and castling, captures count as special, since they
          // take a row away for a piece that did not move. When there are such moves, about half
          // the draws come from them alone.
          std::vector<Move> special;
          for (Move m : moves)
            if (move_type(m) != NORMAL || !is_empty(t.pos, to_sq(m)))
              special.push_back(m);
          const std::vector<Move> &from = !special.empty() && rng() % 2 ? special : moves;
          Move m = from[rng() % from.size()];
          seen[move_type(m)]++;
          t.make(m);
          net_push(ns.get());
          played.push_back(m);
        }
        check("after a move");
      }
      // Takes the moves back newest first, with one pop for each unmake to keep stack and board in
      // step. The countdown runs on, so an entry skipped on the way forward may be the one
      // compared here.
      while (!played.empty()) {
        net_pop(ns.get());
        if (played.back() == MOVE_NULL)
          undo_null_move(t.pos);
        else
          undo_move(t.pos, played.back());
        played.pop_back();
        check("after an unmake");
      }
    }
  // The walk did reach every kind of move the sums must follow.
  EXPECT_GT(seen[PROMOTION], 10);
  EXPECT_GT(seen[ENPASSANT], 3);
  EXPECT_GT(seen[CASTLING], 10);
  EXPECT_GT(nulls, 50);
  EXPECT_GT(checks, 1000);
}

// The evaluation from running sums is the one from a recount, and a
// position and its colour mirror get the same value.
TEST(NetworkSums, EvaluationIsTheRecountsAndColourSymmetric) {
  // The random contents do not matter: this is only storage for the active network, which the test
  // replaces and copies back at the end.
  auto saved = random_network(0);
  std::memcpy(saved.get(), &net_active, sizeof(Network));
  auto net = random_network(3);
  std::memcpy(&net_active, net.get(), sizeof(Network));
  // The second position of each pair is the first with its ranks reversed, its colours swapped and
  // the other side to move: the knight on f3 becomes a black one on f6, and the en passant square
  // e6 becomes e3. Values are from the mover's side, so they must agree without a change of sign.
  const char *pairs[][2] = {
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
       "rnbqkb1r/pppp1ppp/5n2/4p3/4P3/2N5/PPPP1PPP/R1BQKBNR b KQkq - 2 3"},
      {"8/5k2/8/3Pp3/8/8/2K5/8 w - e6 0 1", "8/2k5/8/8/3pP3/8/5K2/8 b - e3 0 1"},
  };
  std::unique_ptr<NetStack, StackDeleter> ns(net_stack_alloc());
  for (const auto &p : pairs) {
    TestPos a, b;
    ASSERT_TRUE(a.set(p[0]) && b.set(p[1]));
    Value fresh = net_evaluate(a.pos, nullptr);
    // The stack is emptied before the position is evaluated through it, so its sums cannot stem
    // from the other pair.
    net_reset(ns.get());
    EXPECT_EQ(net_evaluate(a.pos, ns.get()), fresh) << p[0];
    EXPECT_EQ(net_evaluate(b.pos, nullptr), fresh) << p[1];
  }
  std::memcpy(&net_active, saved.get(), sizeof(Network));
}

// Sums near the 16-bit limits and beyond the clipping range, rows added and
// taken away in every count the move maker uses.
TEST(NetworkVector, EqualsPlainOnManyInputs) {
  // With weights up to 2000 a sum near the limit overflows: 32000 + 2000 is 34000, which as a
  // 16-bit number is -31536. Both loops must wrap alike.
  auto net = random_network(5, 2000);
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> any(-32768, 32767), modest(-400, 700);
  // The 64-byte alignment lets a vector loop use aligned loads and stores on these arrays.
  alignas(64) int16_t src[NET_HIDDEN], plain[NET_HIDDEN], vec[NET_HIDDEN];
  alignas(64) int16_t us[NET_HIDDEN], them[NET_HIDDEN];
  for (int round = 0; round < 2000; round++) {
    // Every fourth round draws from the full 16-bit range, the others from -400 to 700, nearer to
    // ordinary sums.
    bool wide = round % 4 == 0;
    for (int i = 0; i < NET_HIDDEN; i++) {
      src[i] = int16_t(wide ? any(rng) : modest(rng));
      us[i] = int16_t(wide ? any(rng) : modest(rng));
      them[i] = int16_t(wide ? any(rng) : modest(rng));
    }
    // Only the first n_add and n_sub pointers are set, and either count may be 0, so the loops
    // must not read beyond the counts. With no rows at all, the result is a plain copy of src.
    const int16_t *add[4], *sub[4];
    int n_add = int(rng() % 3), n_sub = int(rng() % 4);
    for (int k = 0; k < n_add; k++)
      add[k] = net->ft_weight[rng() % NET_INPUTS];
    for (int k = 0; k < n_sub; k++)
      sub[k] = net->ft_weight[rng() % NET_INPUTS];
    net_rows_plain(plain, src, add, n_add, sub, n_sub);
    net_rows_vector(vec, src, add, n_add, sub, n_sub);
    ASSERT_EQ(std::memcmp(plain, vec, sizeof(plain)), 0) << "round " << round;
    for (int b = 0; b < NET_BUCKETS; b++)
      ASSERT_EQ(net_output_plain(net.get(), us, them, b), net_output_vector(net.get(), us, them, b))
          << "round " << round << " output " << b << " (" << net_vector_name() << ")";
  }
}

// A written network must read back identical, and each altered image must be refused with the
// message listed for it.
TEST(NetworkFile, RoundTripAndEveryDamageRefused) {
  auto net = random_network(9);
  std::vector<uint8_t> image(NET_FILE_SIZE);
  net_serialise(net.get(), image.data());
  // Starts from another seed, so the comparison succeeds only if the parser really replaced the
  // contents.
  auto back = random_network(10);
  char err[256] = "";
  ASSERT_TRUE(net_parse(image.data(), image.size(), back.get(), err, sizeof(err))) << err;
  EXPECT_EQ(std::memcmp(net.get(), back.get(), sizeof(Network)), 0);

  // An altered header field must be reported by its own message, not as a checksum error, so that
  // the user learns what is wrong with the file. The padded case gains a zero byte at the end,
  // with the original bytes intact before it.
  const struct {
    const char *what;
    size_t offset;  // byte changed, or SIZE_MAX for none
    long size_change;
    const char *message;
  } cases[] = {
      {"short of the header", SIZE_MAX, -long(NET_FILE_SIZE) + 12, "truncated"},
      {"one byte short", SIZE_MAX, -1, "truncated"},
      {"one byte too many", SIZE_MAX, 1, "truncated or padded"},
      {"another magic", 0, 0, "not a Tarvik network file"},
      {"another version", 4, 0, "format version"},
      {"another hidden size", 12, 0, "architecture"},
      {"another output count", 16, 0, "architecture"},
      {"another activation", 20, 0, "architecture"},
      {"a damaged weight", NET_HEADER_SIZE + 1000, 0, "checksum"},
      {"a damaged output bias", NET_FILE_SIZE - 1, 0, "checksum"},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> bad = image;
    // Exclusive or with a nonzero value changes the byte whatever it held; 0x00, for instance,
    // becomes 0x5A.
    if (c.offset != SIZE_MAX)
      bad[c.offset] ^= 0x5A;
    bad.resize(size_t(long(bad.size()) + c.size_change));
    // Two equal networks: the parser gets one, and the other shows afterwards that a refused image
    // wrote nothing into its target.
    auto kept = random_network(12);
    auto copy = random_network(12);
    // Cleared so that the message of the previous case cannot satisfy this one.
    err[0] = 0;
    EXPECT_FALSE(net_parse(bad.data(), bad.size(), kept.get(), err, sizeof(err))) << c.what;
    EXPECT_NE(std::string(err).find(c.message), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(std::memcmp(kept.get(), copy.get(), sizeof(Network)), 0) << c.what;
  }
}

TEST(NetworkFile, BuiltInNetworkLoads) {
  char err[256] = "";
  EXPECT_TRUE(net_load_builtin(err, sizeof(err))) << err;
}

// Returns the value of the nth evaluation line, counted from 0, that is marked network, or
// VALUE_NONE if there are fewer. The line "Evaluation: 35 (cp 14) network" gives 35. The count
// rises only after the other conditions hold, so lines with another mark are passed over.
int network_eval_line(const EngineRun &r, size_t nth) {
  size_t seen = 0;
  for (const auto &l : r.out) {
    int v, cp;
    char which[32];
    if ((sscanf(l.c_str(), "Evaluation: %d (cp %d) %31s", &v, &cp, which) == 3 ||
         sscanf(l.c_str(), "Other evaluation: %d (cp %d) %31s", &v, &cp, which) == 3) &&
        std::string(which) == "network" && seen++ == nth)
      return v;
  }
  return VALUE_NONE;
}

// The engine loads a good file, refuses a missing, truncated or damaged one
// with a message and goes on with the network it had.
TEST(NetworkFile, EngineKeepsItsNetworkWhenAFileIsBad) {
  std::string dir = make_temp_dir("tarvik_net_");
  ASSERT_FALSE(dir.empty());
  auto net = random_network(21);
  std::vector<uint8_t> image(NET_FILE_SIZE);
  net_serialise(net.get(), image.data());
  // Writes the first size bytes of the image and flips one bit of the byte at flip; SIZE_MAX lies
  // beyond every size and so leaves the data whole. Returns the path.
  auto write = [&](const std::string &name, size_t size, size_t flip) {
    std::vector<uint8_t> data(image.begin(), image.begin() + long(size));
    if (flip < size)
      data[flip] ^= 1;
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), long(data.size()));
    return dir + "/" + name;
  };
  std::string good = write("good.tvn", NET_FILE_SIZE, SIZE_MAX);
  std::string cut = write("cut.tvn", NET_FILE_SIZE / 2, SIZE_MAX);
  std::string damaged = write("damaged.tvn", NET_FILE_SIZE, NET_HEADER_SIZE + 77);
  const char *fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3";

  // The evaluations come out in this order: 0 with the network from the start, 1 after the good
  // file, and 2 to 4 after the missing, the cut and the damaged one.
  std::vector<std::string> input = {"position fen " + std::string(fen), "eval",
                                    "setoption name NetworkFile value " + good, "eval"};
  for (const std::string &bad : {dir + "/missing.tvn", cut, damaged}) {
    input.push_back("setoption name NetworkFile value " + bad);
    input.push_back("eval");
  }
  input.push_back("quit");
  EngineRun r = run_engine(input);
  ASSERT_TRUE(r.finished);
  std::string out;
  for (const auto &l : r.out)
    out += l + "\n";
  EXPECT_NE(out.find("info string Network loaded from " + good), std::string::npos) << out;
  for (const char *why : {"cannot open", "truncated", "checksum"})
    EXPECT_NE(out.find(std::string("not loaded: ") + why), std::string::npos) << why << "\n" << out;

  TestPos t;
  ASSERT_TRUE(t.set(fen));
  auto saved = random_network(0);
  std::memcpy(saved.get(), &net_active, sizeof(Network));
  // Puts the same weights into this process to get the value the engine should print after loading
  // the good file.
  std::memcpy(&net_active, net.get(), sizeof(Network));
  const Value want = -net_evaluate(t.pos, nullptr);  // White's view; Black to move
  std::memcpy(&net_active, saved.get(), sizeof(Network));
  EXPECT_NE(network_eval_line(r, 0), want);  // the built-in network differs
  // Evaluations 2 to 4 follow the refused files and must still show the value of the good one, not
  // that of the network from the start.
  for (size_t i = 1; i <= 4; i++)
    EXPECT_EQ(network_eval_line(r, i), want) << "eval " << i;
  std::filesystem::remove_all(dir);
}

}  // namespace
