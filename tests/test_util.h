// Helpers shared by the test files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Full path of a file or folder in the shared test-data folder beside the
// repository. When it is missing the current test is marked skipped (or
// failed when TARVIK_REQUIRE_SHARED=1) and "" is returned, so callers write:
//   std::string p = shared_path("tb"); if (p.empty()) return;
inline std::string shared_path(const std::string &rel) {
  const char *req = getenv("TARVIK_REQUIRE_SHARED");
  bool required = req && std::string(req) == "1";
  std::string path;
#ifdef TARVIK_SHARED_DIR
  path = std::string(TARVIK_SHARED_DIR) + "/" + rel;
  struct stat sb;
  if (stat(path.c_str(), &sb) == 0) return path;
#endif
  std::string msg = "shared test data missing: " + (path.empty() ? rel : path);
  if (required)
    ADD_FAILURE() << msg;
  else
    ::testing::internal::AssertHelper(::testing::TestPartResult::kSkip, __FILE__, __LINE__,
                                      msg.c_str()) = ::testing::Message();
  return "";
}

// A fresh folder for each test of the fixture, removed afterwards, for
// tests that lay out files a reader expects.
class TempDirTest : public ::testing::Test {
 protected:
  std::filesystem::path root;

  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvik_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // Writes text to root/rel, making the folders on the way.
  void write(const std::string &rel, const std::string &text) {
    std::filesystem::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
};
