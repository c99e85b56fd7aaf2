// Path-to-path rebuilds: reading, parent directories, and replacing the
// output only with a complete file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "rebuild_support.h"
#include "reconstruction/file_io.h"
#include "reconstruction/reconstruct.h"

namespace mordwyn::testing::rbx {
namespace {

namespace fs = std::filesystem;
using reconstruction::Options;
using reconstruction::reconstruct;

// Gives each test an empty directory of its own, so a listing of it shows exactly what a rebuild
// left behind, stray temporary files included.
class ReconstructFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel apart. Ids get reused, so a
    // leftover directory of the same name is removed first.
    dir_ = fs::temp_directory_path() /
           ("mordwyn-reconstruct-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void write(const fs::path& p, const Buffer& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> entries(const fs::path& d) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before tests compare them
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Type 29 is the bytecode type. With no Source in the model, the bytecode text ends up as the
// source, so this size also sets how large the rebuilt file gets.
Buffer scriptModel(std::size_t bytecodeSize = 8) {
  return file({
      chunk("INST", instBody(0, "Script", 1)),
      chunk("PROP", propBody(0, "Bytecode", 29, {std::string(bytecodeSize, 'b')})),
  });
}

TEST_F(ReconstructFile, WritesTheRebuiltFileAndMakesParentDirectories) {
  const fs::path input = dir_ / "in.rbxm";
  const fs::path output = dir_ / "new" / "deeper" / "out.rbxm";
  write(input, scriptModel());
  auto stats = reconstruct(input.string(), output.string(), Options{});
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_EQ(stats->fallbackCount, 1);
  EXPECT_EQ(stats->removedBytecodeProperties, 1);
  // The in-memory rebuild serves as the reference: going through paths must not change the bytes.
  EXPECT_EQ(readFile(output), reconstruction::reconstructBytes(scriptModel(), {})->file);
  EXPECT_EQ(entries(output.parent_path()), (std::vector<std::string>{"out.rbxm"}));  // no temporary left
#if !defined(_WIN32)
  // The mask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  // The output gets the mode of an ordinarily created file, not that of a private temporary. A
  // mask of 022 gives 0644, and 077 gives 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  ASSERT_EQ(::stat(output.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);
#endif
}

// Input and output are the same path, so the input must be read completely before it is replaced.
TEST_F(ReconstructFile, InPlaceRebuildReplacesTheInput) {
  const fs::path path = dir_ / "same.rbxm";
  write(path, scriptModel());
  ASSERT_TRUE(reconstruct(path.string(), path.string(), Options{}).ok());
  EXPECT_EQ(readFile(path), reconstruction::reconstructBytes(scriptModel(), {})->file);
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"same.rbxm"}));
}

// A name near the file system's limit (255 bytes) is still a valid output:
// the temporary file beside it must not need a longer one.
TEST_F(ReconstructFile, OutputNameNearTheNameLengthLimit) {
  const fs::path input = dir_ / "in.rbxm";
  write(input, scriptModel());
  // 240 + 2 + 8 + 5 bytes make 255. The two-byte character puts the byte count above the character
  // count.
  const std::string name = std::string(240, 'n') + "\xC3\xA9" + std::string(8, 'e') + ".rbxm";  // 255 bytes
  // Building the path from a u8string has the bytes taken as UTF-8 whatever the platform's native
  // encoding is.
  const fs::path output = dir_ / fs::path(std::u8string(name.begin(), name.end()));
  auto stats = reconstruct(input.string(), output.string(), Options{});
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_EQ(readFile(output), reconstruction::reconstructBytes(scriptModel(), {})->file);
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"in.rbxm", name}));
}

TEST_F(ReconstructFile, ErrorsLeaveTheOutputAlone) {
  const fs::path output = dir_ / "out.rbxm";
  const Buffer previous = bytesOf("previous contents");
  write(output, previous);
  write(dir_ / "bad.rbxm", bytesOf("<roblox xmlns:xmime=\"http://www.w3.org/2005/05/xmlmime\">"));
  write(dir_ / "good.rbxm", scriptModel());
  // A plain file where a later case needs a parent directory.
  write(dir_ / "file", bytesOf("x"));

  struct Case {
    fs::path input, output;
    std::string message;
  };
  // The cases fail at successive stages: opening, reading, the format check, making directories
  // and the final rename. The rename case gets as far as a finished output, which cannot replace a
  // directory.
  const Case cases[] = {
      {dir_ / "missing.rbxm", output, "open " + (dir_ / "missing.rbxm").string() + ": No such file or directory"},
      {dir_, output, "read " + dir_.string() + ": Not a regular file"},
      {dir_ / "bad.rbxm", output, "Not a binary RBXM/RBXL file; XML files are unsupported"},
      {dir_ / "good.rbxm", dir_ / "file" / "out.rbxm", "mkdir " + (dir_ / "file").string() + ": Not a directory"},
      // A directory that cannot even be looked up fails with the system's own reason.
      {dir_ / "good.rbxm", dir_ / std::string(300, 'x') / "out.rbxm",
       "mkdir " + (dir_ / std::string(300, 'x')).string() + ": File name too long"},
      {dir_ / "good.rbxm", dir_, "rename " + dir_.string() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = reconstruct(c.input.string(), c.output.string(), Options{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
    // Checked after each case, including those that aim at another path, so damage shows up at the
    // case that caused it.
    EXPECT_EQ(readFile(output), previous);
  }
  // Neither a temporary file nor a half-made directory remains, even after the failed rename.
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"bad.rbxm", "file", "good.rbxm", "out.rbxm"}));
}

#if !defined(_WIN32)
// The input is read up to its size and no further: a file over the limit is
// refused from its size alone, and one that yields more than its size (as
// the kernel's own files do, which report 0) is refused rather than read on.
TEST_F(ReconstructFile, InputIsBoundedByItsSizeAndTheLimit) {
  const fs::path input = dir_ / "in.rbxm";
  const Buffer model = scriptModel(100);
  write(input, model);
  const std::string n = std::to_string(model.size()), less = std::to_string(model.size() - 1);
  // The limit is inclusive: a file of exactly that size is read, and the first case below shows
  // that one byte less refuses it.
  auto whole = reconstruction::readWholeFile(input.string(), model.size());
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(*whole, model);

  struct Case {
    std::string path;
    std::uint64_t limit;
    std::string message;
  };
  const Case cases[] = {
      {input.string(), model.size() - 1,
       "read " + input.string() + ": File of " + n + " bytes exceeds the input limit of " + less + " bytes"},
      {"/proc/self/status", reconstruction::kMaxInputFileSize,
       "read /proc/self/status: File changed while being read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = reconstruction::readWholeFile(c.path, c.limit);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
  }
}

// A write that fails part way (here: the file-size limit) must not destroy
// the file it was meant to replace, even when that file is the input.
TEST_F(ReconstructFile, FailedWriteKeepsTheExistingFile) {
  const fs::path input = dir_ / "in.rbxm";
  // The rebuilt file holds these 64 KiB as source text, far above the 4096-byte limit set below,
  // so the write is bound to fail part way.
  const Buffer original = scriptModel(64 * 1024);
  write(input, original);
  const fs::path other = dir_ / "other.rbxm";
  // Larger than the rebuilt file and filled with another letter, so both truncating and
  // overwriting would show.
  const Buffer otherBytes(200 * 1024, 'o');
  write(other, otherBytes);

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process. Once it is ignored, the write fails with an error
  // that the rebuild can report.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard limit
  // again.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Both rebuilds run before any result is asserted. A failed ASSERT returns from the test at once
  // and would leave the size limit and the signal setting in force for later tests.
  auto inPlace = reconstruct(input.string(), input.string(), Options{});
  auto elsewhere = reconstruct(input.string(), other.string(), Options{});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(inPlace.ok());
  EXPECT_EQ(inPlace.error().message, "write " + input.string() + ": File too large");
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(readFile(input), original);
  EXPECT_EQ(readFile(other), otherBytes);
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"in.rbxm", "other.rbxm"}));
}
#endif

}  // namespace
}  // namespace mordwyn::testing::rbx
