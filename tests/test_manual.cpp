#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "uci/options.h"

namespace {

std::string roff_number(int v) { return v < 0 ? "\\-" + std::to_string(-v) : std::to_string(v); }

// The manual page describes every option with its type, range and default
// exactly as the engine has them, so it cannot fall behind the option table.
TEST(ManualPage, DescribesEveryOptionWithItsRangeAndDefault) {
  std::ifstream in(TARVIK_MAN_PAGE);
  ASSERT_TRUE(in) << TARVIK_MAN_PAGE;
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);

  for (const Option *o = options_map; o->name; o++) {
    std::string want;
    switch (o->type) {
    case OPT_TYPE_SPIN:
      want = "spin " + roff_number(o->min_val) + " to " + roff_number(o->max_val) + ", default " +
             roff_number(o->def) + ".";
      break;
    case OPT_TYPE_CHECK:
      want = std::string("check, default ") + (o->def ? "true." : "false.");
      break;
    case OPT_TYPE_STRING: want = std::string("string, default ") + o->def_string + "."; break;
    case OPT_TYPE_BUTTON: want = "button."; break;
    default: ADD_FAILURE() << o->name << " has no type"; continue;
    }
    size_t i = 1;
    while (i < lines.size() && !(lines[i - 1] == ".TP" && lines[i] == std::string(".B ") + o->name))
      i++;
    ASSERT_LT(i + 1, lines.size()) << "no entry for " << o->name;
    EXPECT_EQ(lines[i + 1], want) << o->name;
  }
}

}  // namespace
