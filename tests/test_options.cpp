/*
 * Checks the UCI options from two sides: in-process, by setting them and reading the fields behind
 * the option table, and from outside, by sending commands to the engine binary and reading both
 * its output streams. A value travels from the command text to the option's field or to a request
 * in the delayed records, and search_settings_from_options carries the search's values on to the
 * records it reads. The fixture tests share these globals, so SetUp rebuilds them before each test
 * and TearDown frees the options. The binary tests start fresh processes and need no such reset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "out_capture.h"
#include "platform/numa.h"
#include "uci/options.h"
#include "uci_harness.h"

namespace {

// Each test starts from the start-up values.
class Options : public ::testing::Test {
protected:
  void SetUp() override {
    // options_free runs here even before the first options_init, and again after an earlier
    // TearDown, so it has to cope with nothing left to free.
    options_free();
    for (Option *o = options_map; o->name; o++)
      if (o->type == OPT_TYPE_DISABLED)
        o->type = saved_type(o);
    // The records are cleared before options_init, because the defaults it requests are written to
    // delayed_settings and would be wiped by the other order.
    settings = delayed_settings = Settings{};
    options_init();
  }
  void TearDown() override { options_free(); }
  // A disabled row no longer holds its type, so it is told by name: NUMA takes a string and any
  // other disabled row is taken as a check.
  static int saved_type(const Option *o) {
    return strcmp(o->name, "NUMA") == 0 ? OPT_TYPE_STRING : OPT_TYPE_CHECK;
  }
  static int value(const char *name) { return *option_find(name)->field; }
  static void set(const char *args) {
    std::string s = args;
    setoption(s.data());
  }
};

}  // namespace

TEST_F(Options, StartUpRequestsDefaults) {
  EXPECT_EQ(delayed_settings.num_threads, 1);
  EXPECT_EQ(delayed_settings.tt_size, 16);
  EXPECT_EQ(delayed_placement.large_pages, 1);
  EXPECT_EQ(settings.tt_size, 0);  // applied only later
  EXPECT_STREQ(option_string_value("TabrixPath"), "<empty>");
  EXPECT_EQ(value("Tabrix50MoveRule"), 1);
  EXPECT_EQ(value("Slow Mover"), 89);
}

TEST_F(Options, SetoptionEdgeCases) {
  // A dropped command shows as the default, so expect repeats it there: 16 for Hash, 1 for
  // Threads, 89 for Slow Mover.
  struct Case {
    const char *args;
    const char *option;
    int expect;
  } cases[] = {
      {"name hash value 64", "Hash", 64},       // names ignore case
      {"name Hash value 0", "Hash", 16},        // below range: dropped
      {"name Hash value 2000000", "Hash", 16},  // above range: dropped
      {"name Hash value 1048576", "Hash", 1048576},
      {"name Threads value 3   ", "Threads", 3},  // trailing blanks
      {"name Threads value abc", "Threads", 1},   // not a number -> 0, out of range
      {"name Threads value 99999999999999", "Threads", 1},
      {"name Contempt value -100", "Contempt", -100},
      {"name Contempt value -101", "Contempt", 0},
      {"name Ponder value TRUE", "Ponder", 0},  // check values are case-sensitive
      {"name Ponder value true", "Ponder", 1},
      {"name UCI_Chess960 value true", "UCI_Chess960", 1},
      {"name  Move Overhead   value   100", "Move Overhead", 100},
      {"name Slow Mover", "Slow Mover", 89},  // no value: "<empty>" -> 0, out of range
      {"name nodestime value 0", "nodestime", 0},
  };
  for (const Case &c : cases) {
    // Each case starts from the defaults again; otherwise the 64 set by the first would still be
    // there when the second, which expects 16, is dropped.
    SetUp();
    set(c.args);
    EXPECT_EQ(value(c.option), c.expect) << c.args;
  }
}

// Each check and spin row writes a field of its own, and every field in the
// options' records reaches the record of the same type that a search reads.
TEST_F(Options, EveryValueReachesTheSearchRecords) {
  struct Record {
    void *options;
    const void *searched;
    size_t size;
  } records[] = {
      {&search_options, &search_settings, sizeof search_options},
      {&tb_probe_options, &tb_probe_settings, sizeof tb_probe_options},
      {&eval_options, &eval_settings, sizeof eval_options},
  };
  std::set<int *> fields;
  int n = 0;
  for (Option *o = options_map; o->name; o++) {
    if (o->type != OPT_TYPE_CHECK && o->type != OPT_TYPE_SPIN)
      continue;
    SCOPED_TRACE(o->name);
    ASSERT_NE(o->field, nullptr);
    EXPECT_TRUE(fields.insert(o->field).second) << "two rows write one field";
    // A check is flipped and a spin gets one above its minimum, or the minimum itself if the range
    // has one value: Contempt becomes -99, Hash 2.
    int v = o->type == OPT_TYPE_CHECK ? !*o->field : o->min_val + (o->max_val > o->min_val);
    std::string args = std::string("name ") + o->name + " value " +
                       (o->type == OPT_TYPE_CHECK ? (v ? "true" : "false") : std::to_string(v));
    set(args.c_str());
    ASSERT_EQ(*o->field, v);
    search_settings_from_options();
    for (const Record &r : records) {
      char *base = static_cast<char *>(r.options);
      char *at = reinterpret_cast<char *>(o->field);
      // The field's address tells which record holds it; a field outside this record's bytes is
      // passed over.
      if (at < base || at >= base + r.size)
        continue;
      int searched;
      // The same byte offset is read in the search's copy, so both records must have the same
      // layout: a field 8 bytes into search_options is compared with the int 8 bytes into
      // search_settings.
      memcpy(&searched, static_cast<const char *>(r.searched) + (at - base), sizeof searched);
      EXPECT_EQ(searched, v);
      n++;
    }
  }
  EXPECT_GE(n, 15);  // all but Threads, Hash and LargePages
}

TEST_F(Options, HandlersOnlyRequestSettings) {
  set("name Threads value 4");
  set("name Hash value 128");
  set("name LargePages value false");
  EXPECT_EQ(delayed_settings.num_threads, 4);
  EXPECT_EQ(delayed_settings.tt_size, 128);
  EXPECT_EQ(delayed_placement.large_pages, 0);
  EXPECT_EQ(settings.num_threads, 0);
  EXPECT_EQ(settings.tt_size, 0);
  set("name Threads value 0");  // ignored values never reach the handler
  EXPECT_EQ(delayed_settings.num_threads, 4);
}

TEST_F(Options, StringValues) {
  set("name Debug Log File value /tmp/x y");
  EXPECT_STREQ(option_string_value("Debug Log File"), "/tmp/x y");
  set("name Debug Log File value");
  EXPECT_STREQ(option_string_value("Debug Log File"), "<empty>");
  set("name Debug Log File");
  EXPECT_STREQ(option_string_value("Debug Log File"), "<empty>");
}

TEST_F(Options, HiddenOptionsCannotBeSet) {
  // The next SetUp gives the hidden row its type back, so later tests can use it.
  option_hide("LargePages");
  EXPECT_FALSE(option_set_by_name("LargePages", "false"));
  EXPECT_EQ(delayed_placement.large_pages, 1);
}

TEST_F(Options, NumaMessages) {
  struct Case {
    const char *value, *line;
    int enabled;
  } cases[] = {
      {"off", "info string NUMA disabled.", 0},
      {"on", "info string NUMA enabled.", 1},
      {"all", "info string NUMA enabled.", 1},
      {"maybe", "info string Invalid argument.", 1},
  };
  // SetUp does not reset numa_avail, so the test saves it and puts it back.
  int saved = numa_avail;
  numa_avail = 1;
  delayed_placement.numa_enabled = 1;
  // The cases build on each other: "maybe" changes nothing, and its expected 1 is what "all" left
  // behind.
  for (const Case &c : cases) {
    OutCapture cap;
    // True even for "maybe": the return value does not say whether the value itself was accepted.
    ASSERT_TRUE(option_set_by_name("NUMA", c.value));
    EXPECT_EQ(cap.text(), std::string(c.line) + "\n") << c.value;
    EXPECT_EQ(delayed_placement.numa_enabled, c.enabled) << c.value;
  }
  numa_avail = 0;
  OutCapture cap;
  option_set_by_name("NUMA", "off");
  EXPECT_EQ(cap.text(), "info string NUMA not supported by OS.\n");
  EXPECT_EQ(delayed_placement.numa_enabled, 1);
  numa_avail = saved;
}

// Through the binary: the exact listing and the messages on standard error.
TEST(OptionsBinary, UciListing) {
  EngineRun r = run_engine({"uci", "quit"});
  ASSERT_TRUE(r.finished);
  const char *expected[] = {
      "",
      "option name Debug Log File type string default <empty>",
      "option name Contempt type spin default 0 min -100 max 100",
      "option name Threads type spin default 1 min 1 max 128",
      "option name Hash type spin default 16 min 1 max 1048576",
      "option name Clear Hash type button",
      "option name Ponder type check default false",
      "option name MultiPV type spin default 1 min 1 max 500",
      "option name Skill Level type spin default 20 min 0 max 20",
      "option name UCI_LimitStrength type check default false",
      "option name UCI_Elo type spin default 3506 min 1040 max 3506",
      "option name Move Overhead type spin default 30 min 0 max 5000",
      "option name Minimum Thinking Time type spin default 20 min 0 max 5000",
      "option name Slow Mover type spin default 89 min 10 max 1000",
      "option name nodestime type spin default 0 min 0 max 10000",
      "option name UCI_Chess960 type check default false",
      "option name UCI_ShowWDL type check default false",
      "option name TabrixPath type string default <empty>",
      "option name TabrixProbeDepth type spin default 1 min 1 max 100",
      "option name Tabrix50MoveRule type check default true",
      "option name TabrixProbeLimit type spin default 6 min 0 max 6",
      "option name UseNetwork type check default false",
      "option name NetworkFile type string default <built-in>",
  };
  // Lines before "id author" are skipped, and i must end up at 1 or more because the test looks
  // back one line for the name.
  size_t i = 0;
  while (i < r.out.size() && r.out[i].rfind("id author ", 0) != 0)
    i++;
  ASSERT_LT(i, r.out.size());
  ASSERT_GE(i, 1u);
  EXPECT_EQ(r.out[i - 1].rfind("id name Tarvik ", 0), 0u);
  i++;
  for (const char *line : expected) {
    ASSERT_LT(i, r.out.size());
    // i moves on even when a line differs, so one changed row is reported by itself and the rest
    // are still compared in step.
    EXPECT_EQ(r.out[i++], line);
  }
  // LargePages and NUMA follow only when the machine supports them.
  while (i < r.out.size() && (r.out[i].rfind("option name LargePages ", 0) == 0 ||
                              r.out[i].rfind("option name NUMA ", 0) == 0))
    i++;
  ASSERT_LT(i, r.out.size());
  EXPECT_EQ(r.out[i], "uciok");
}

TEST(OptionsBinary, ChangedCheckIsListedWithItsValue) {
  // The listing gives the current value as the default, so a check changed before "uci" shows as
  // true.
  EngineRun r = run_engine({"setoption name UCI_Chess960 value true", "uci", "quit"});
  ASSERT_TRUE(r.finished);
  bool found = false;
  for (const auto &l : r.out)
    found |= l == "option name UCI_Chess960 type check default true";
  EXPECT_TRUE(found);
}

TEST(OptionsBinary, UnknownNamesGoToStandardError) {
  EngineRun r = run_engine({"setoption name Bogus value 3", "setoption value 3", "setoption",
                            "setoption name", "isready", "quit"});
  ASSERT_TRUE(r.finished);
  EXPECT_NE(r.err.find("No such option: Bogus\n"), std::string::npos);
  // Without "name", and with an empty name, the name printed is empty.
  size_t empty = 0;
  // p++ steps past the start of the match, or the same one would be found forever.
  for (size_t p = 0; (p = r.err.find("No such option: \n", p)) != std::string::npos; p++)
    empty++;
  EXPECT_EQ(empty, 3u);
  ASSERT_FALSE(r.out.empty());
  // With readyok as the last line, the engine is known to have gone on after the bad commands.
  EXPECT_EQ(r.out.back(), "readyok");
  for (const auto &l : r.out)
    EXPECT_EQ(l.find("No such option"), std::string::npos);
}

// LargePages and NUMA are withdrawn where the machine cannot use them; a
// withdrawn option is unknown to setoption.
TEST(OptionsBinary, WithdrawnOptionsAreUnknown) {
  EngineRun list = run_engine({"uci", "quit"});
  ASSERT_TRUE(list.finished);
  // The listing tells which outcome the second run must have: the message where NUMA is offered,
  // the error where it is not.
  bool numa = false;
  for (const auto &l : list.out)
    numa |= l == "option name NUMA type string default all";
  EngineRun r = run_engine({"setoption name NUMA value off", "isready", "quit"});
  ASSERT_TRUE(r.finished);
  bool disabled = false;
  for (const auto &l : r.out)
    disabled |= l == "info string NUMA disabled.";
  if (numa) {
    EXPECT_TRUE(disabled);
  } else {
    EXPECT_FALSE(disabled);
    EXPECT_NE(r.err.find("No such option: NUMA\n"), std::string::npos);
  }
}
