// The shared test-data folder, scratch folders and file links, and the
// thread-binding lines of captured output.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    return path;
#endif
  std::string msg = "shared test data missing: " + (path.empty() ? rel : path);
  if (required)
    ADD_FAILURE() << msg;
  else
    ::testing::internal::AssertHelper(::testing::TestPartResult::kSkip, __FILE__, __LINE__,
                                      msg.c_str()) = ::testing::Message();
  return "";
}

// A new empty folder in the system's temporary folder, named prefix and a
// random part; "" when none could be made.
inline std::string make_temp_dir(const std::string &prefix) {
  static std::random_device random;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  for (int attempt = 0; !ec && attempt < 100; attempt++) {
    std::filesystem::path p = base / (prefix + std::to_string(random()));
    if (std::filesystem::create_directory(p, ec))
      return p.string();
  }
  return "";
}

// Makes link stand for the existing file target: a symbolic link, or a
// copy where there are none (Windows grants them only to some). A hard link
// would share the target's read-only attribute, which stops Windows from
// removing the link again; the copy is made writable for that reason.
inline bool link_file(const std::string &target, const std::string &link) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (!ec)
    return true;
  ec.clear();
  fs::copy_file(target, link, ec);
  if (!ec)
    fs::permissions(link, fs::perms::owner_write, fs::perm_options::add, ec);
  return !ec;
}

// The "info string Binding thread ..." lines of captured output.
inline std::vector<std::string> binding_lines(const std::string &out) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    if (out.compare(start, 26, "info string Binding thread") == 0)
      lines.push_back(out.substr(start, nl - start));
  return lines;
}

// A new empty folder in the system's temporary folder, removed with its
// files when it goes; path() is "" when none could be made.
class TempDir {
public:
  explicit TempDir(const std::string &prefix = "tarvik_test_") : path_(make_temp_dir(prefix)) {}
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // Writes bytes to rel below the folder, making the folders on the way.
  void write(const std::string &rel, const std::string &bytes) const {
    std::filesystem::path file = std::filesystem::path(path_) / rel;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Makes rel below the folder stand for the existing file target.
  bool link(const std::string &rel, const std::string &target) const {
    return link_file(target, path_ + "/" + rel);
  }

private:
  std::string path_;
};

// A fresh folder for each test of the fixture, for tests that lay out files
// a reader expects.
class TempDirTest : public ::testing::Test {
protected:
  TempDir dir;
  std::filesystem::path root;

  void SetUp() override {
    ASSERT_NE(dir.path(), "");
    root = dir.path();
  }
  void write(const std::string &rel, const std::string &text) { dir.write(rel, text); }
};
