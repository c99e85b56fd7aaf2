// mordwyn_file as a host calls it: argument and open errors, the output's
// folders made for it, the permission bits and links found at the output
// path (written through), and inputs that are not regular files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_file.h"
#include "support/test_data.h"

namespace {

using host::Bytes;
using host::call;

const Bytes kInputModel = host::oneScriptModel();

// Gives each test an empty folder of its own. The process id and the test name in the path keep
// parallel tests apart, and the folder is cleared before the test as well as after it, in case an
// earlier run ended without TearDown.
class FileExport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mordwyn-cabi-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FileExport, WritesOutputAndReportsErrors) {
  const auto input = dir_ / "in.rbxm";
  {
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(kInputModel.data()), static_cast<std::streamsize>(kInputModel.size()));
  }
  // None of the three folders exists yet, so the successful case also shows that they get made.
  const auto output = dir_ / "made" / "for" / "it" / "out.rbxm";
  struct Case {
    const char* in;
    const char* out;
    int status;
    std::string message;
  };
  // Named strings, because the cases store bare c_str() pointers that must stay valid through the
  // loop.
  const std::string in = input.string(), out = output.string(), missing = (dir_ / "missing.rbxm").string();
  // The successful case comes last, and the file it writes is read after the loop.
  const Case cases[] = {
      {nullptr, out.c_str(), MORDWYN_STATUS_BAD_INPUT, "input_path and output_path must be non-null"},
      {in.c_str(), nullptr, MORDWYN_STATUS_BAD_INPUT, "input_path and output_path must be non-null"},
      {"", out.c_str(), MORDWYN_STATUS_BAD_INPUT, "inputPath and outputPath must be non-empty"},
      {in.c_str(), "", MORDWYN_STATUS_BAD_INPUT, "inputPath and outputPath must be non-empty"},
      {missing.c_str(), out.c_str(), MORDWYN_STATUS_RECONSTRUCT_FAILED,
       "open " + missing + ": No such file or directory"},
      {in.c_str(), out.c_str(), MORDWYN_STATUS_OK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Markers that show the call sets both outputs in every case, whether it fails early, fails
    // late or succeeds.
    char* stats = reinterpret_cast<char*>(1);
    char* error = reinterpret_cast<char*>(1);
    EXPECT_EQ(mordwyn_file(c.in, c.out, 0, 0, nullptr, 0, &stats, &error), c.status);
    // These two assertions guard the reads and frees below, which would crash on the marker
    // address.
    ASSERT_NE(stats, reinterpret_cast<char*>(1));
    ASSERT_NE(error, reinterpret_cast<char*>(1));
    EXPECT_EQ(error == nullptr ? std::string() : std::string(error), c.message);
    if (c.status == MORDWYN_STATUS_OK) {
      ASSERT_NE(stats, nullptr);
      EXPECT_STREQ(stats, R"({"decompiledCount":0,"fallbackCount":1,"removedBytecodeProperties":1,"decompileFailures":[]})");
    } else {
      EXPECT_EQ(stats, nullptr);
    }
    mordwyn_free(stats);
    mordwyn_free(error);
  }
  // The file export must write the same bytes that the buffer export returns.
  EXPECT_EQ(mordwyn::testing::readFile(output), call(mordwyn_bytes, kInputModel).data);
  EXPECT_EQ(mordwyn_file(in.c_str(), out.c_str(), 1, 0, "nope", 0, nullptr, nullptr),
            MORDWYN_STATUS_RECONSTRUCT_FAILED);
}

namespace fs = std::filesystem;

// The stream closes on return, so the bytes are in the file before the caller goes on to use it.
// An existing file is truncated in place and keeps its mode.
void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct FileCall {
  int status;
  std::string error;
};

FileCall rebuildFile(const fs::path& in, const fs::path& out) {
  char* error = nullptr;
  const int status = mordwyn_file(in.c_str(), out.c_str(), 0, 0, nullptr, 0, nullptr, &error);
  // Copies the message before the library's string is freed; a null error becomes empty text.
  FileCall c{status, error == nullptr ? "" : error};
  mordwyn_free(error);
  return c;
}

// Uses lstat so that a link reports itself and not its target. The tests rely on this to see that
// a path is still a FIFO, a device or a regular file.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.string());
  return st.st_mode;
}

TEST_F(FileExport, ReplacedOutputKeepsItsPermissionBits) {
  const auto input = dir_ / "in.rbxm";
  writeFile(input, kInputModel);
  const Bytes rebuilt = call(mordwyn_bytes, kInputModel).data;
  // 0444 denies writing even to the owner, and the output must be replaced all the same.
  for (const mode_t mode : {0600, 0640, 0444, 0755, 0604}) {
    SCOPED_TRACE(::testing::Message() << "mode 0" << std::oct << mode);
    // to_string writes the mode in decimal, so 0600 gives out-384.rbxm; it only has to be
    // distinct.
    const auto output = dir_ / ("out-" + std::to_string(mode) + ".rbxm");
    writeFile(output, Bytes{'o', 'l', 'd'});
    // Set after creation, since the umask limits the mode of a new file but not chmod.
    ASSERT_EQ(::chmod(output.c_str(), mode), 0);
    const FileCall c = rebuildFile(input, output);
    ASSERT_EQ(c.status, MORDWYN_STATUS_OK) << c.error;
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(modeOf(output) & 07777, mode);
    EXPECT_EQ(mordwyn::testing::readFile(output), rebuilt);
  }
}

// Sorted because directory iteration has no fixed order. Comparing the full list also shows
// temporary files left behind and files that should not have been made.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Symbolic links at the output path stay and are written through: a regular
// file at the chain's end is replaced whole in its own folder (keeping its
// permission bits), a dangling link's target is made, and each relative
// target is read from its link's folder. A hard link's other names keep the
// old contents.
TEST_F(FileExport, LinksAtTheOutputPathAreWrittenThrough) {
  const auto input = dir_ / "in.rbxm";
  writeFile(input, kInputModel);
  const Bytes rebuilt = call(mordwyn_bytes, kInputModel).data;
  const Bytes old{'o', 'l', 'd'};
  // The umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);

  const auto links = dir_ / "links", files = dir_ / "files";
  fs::create_directories(links);
  fs::create_directories(files);
  const auto target = files / "target.rbxm";
  writeFile(target, old);
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  // Read from links/, this leads to the target. Read from the test's working directory it would
  // lead elsewhere, which is what the relative path is there to catch.
  fs::create_symlink("../files/target.rbxm", links / "link.rbxm");
  fs::create_symlink("link.rbxm", links / "chain.rbxm");  // chain -> link -> target
  fs::create_symlink("../files/made.rbxm", links / "dangling.rbxm");
  const auto hard = files / "hard.rbxm", alias = files / "alias.rbxm";
  writeFile(hard, old);
  ASSERT_EQ(::chmod(hard.c_str(), 0640), 0);
  // Both names now refer to one file, so writing in place through one would also change the other.
  fs::create_hard_link(hard, alias);

  struct Case {
    fs::path output, file;
    mode_t mode;
  };
  // Existing files keep the mode given to them above. The dangling link's target is new, so it
  // gets 0644 less the umask: 0644 under 022, 0600 under 077.
  const Case cases[] = {
      {links / "link.rbxm", target, 0600},
      {links / "chain.rbxm", target, 0600},
      {links / "dangling.rbxm", files / "made.rbxm", 0644 & ~mask},
      {hard, hard, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.string());
    // Puts the old contents back, so the chain case can't pass on what the link case wrote. Its
    // 0600 mode survives the truncation.
    writeFile(target, old);
    // Noted before the call, because a replaced link would afterwards look like a regular file.
    const bool isLink = fs::is_symlink(c.output);
    const FileCall r = rebuildFile(input, c.output);
    ASSERT_EQ(r.status, MORDWYN_STATUS_OK) << r.error;
    EXPECT_EQ(fs::is_symlink(c.output), isLink);
    EXPECT_TRUE(S_ISREG(modeOf(c.file)));
    EXPECT_EQ(modeOf(c.file) & 07777, c.mode);
    // Read through the output path, so for links this also shows that they still lead to the new
    // file.
    EXPECT_EQ(mordwyn::testing::readFile(c.output), rebuilt);
  }
  EXPECT_EQ(mordwyn::testing::readFile(alias), old);
  // The count falls from 2 to 1 because the output became a new file instead of being rewritten in
  // place.
  EXPECT_EQ(fs::hard_link_count(alias), 1u);
  EXPECT_EQ(entries(links), (std::vector<std::string>{"chain.rbxm", "dangling.rbxm", "link.rbxm"}));
  EXPECT_EQ(entries(files), (std::vector<std::string>{"alias.rbxm", "hard.rbxm", "made.rbxm", "target.rbxm"}));
}

// A FIFO or device behind a link is written into, and stays what it was.
TEST_F(FileExport, LinksToFifosAndDevicesAreWrittenInto) {
  const auto input = dir_ / "in.rbxm";
  writeFile(input, kInputModel);
  const Bytes rebuilt = call(mordwyn_bytes, kInputModel).data;

  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("fifo", dir_ / "to-fifo.rbxm");
  Bytes received;
  // Opening a FIFO blocks until the other end is opened too, so the reader needs its own thread
  // while the rebuild writes.
  std::thread reader([&] { received = mordwyn::testing::readFile(fifo); });
  const FileCall toFifo = rebuildFile(input, dir_ / "to-fifo.rbxm");
  // The join has to come before received is read, both to have all the bytes and to avoid a data
  // race.
  reader.join();
  ASSERT_EQ(toFifo.status, MORDWYN_STATUS_OK) << toFifo.error;
  EXPECT_EQ(received, rebuilt);
  EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));

  fs::create_symlink("/dev/null", dir_ / "to-null.rbxm");
  const FileCall toNull = rebuildFile(input, dir_ / "to-null.rbxm");
  ASSERT_EQ(toNull.status, MORDWYN_STATUS_OK) << toNull.error;
  EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));
  // No regular file may appear beside the links, as it would if the output were first built in
  // this folder and left there.
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"fifo", "in.rbxm", "to-fifo.rbxm", "to-null.rbxm"}));
}

// A failed rebuild writes nothing through a link, and a loop of links is
// refused as the system refuses it.
TEST_F(FileExport, LinksAtTheOutputPathWhenTheRebuildFails) {
  const auto good = dir_ / "in.rbxm", bad = dir_ / "bad.rbxm";
  writeFile(good, kInputModel);
  writeFile(bad, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'});
  const Bytes old{'o', 'l', 'd'};
  writeFile(dir_ / "target.rbxm", old);
  fs::create_symlink("target.rbxm", dir_ / "link.rbxm");
  fs::create_symlink("nowhere.rbxm", dir_ / "dangling.rbxm");
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("fifo", dir_ / "to-fifo.rbxm");
  // Held open for reading, so that a wrong write into the FIFO neither
  // blocks nor goes unseen.
  const int fifoReader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifoReader, 0);
  // Each link names the other, so resolving either one never reaches a file.
  fs::create_symlink("loop-b.rbxm", dir_ / "loop-a.rbxm");
  fs::create_symlink("loop-a.rbxm", dir_ / "loop-b.rbxm");

  // Covers a regular target, a missing one and a FIFO with the same bad input. What became of each
  // is checked after the loop.
  for (const char* name : {"link.rbxm", "dangling.rbxm", "to-fifo.rbxm"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rebuildFile(bad, dir_ / name).status, MORDWYN_STATUS_RECONSTRUCT_FAILED);
  }
  const auto loop = dir_ / "loop-a.rbxm";
  // Uses the good input, so the loop of links is the only cause of failure.
  const FileCall looped = rebuildFile(good, loop);
  EXPECT_EQ(looped.status, MORDWYN_STATUS_RECONSTRUCT_FAILED);
  // The message names the path the host gave, not the link at which resolving stopped.
  EXPECT_EQ(looped.error, "open " + loop.string() + ": Too many levels of symbolic links");

  char byte = 0;
  // A non-blocking read gives 0 when no writer is connected and -1 when one is but has sent
  // nothing. A positive result means that bytes reached the FIFO.
  EXPECT_LE(::read(fifoReader, &byte, 1), 0);
  ::close(fifoReader);
  EXPECT_EQ(mordwyn::testing::readFile(dir_ / "target.rbxm"), old);
  // The list has no nowhere.rbxm, so the dangling link's target was not made.
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"bad.rbxm", "dangling.rbxm", "fifo", "in.rbxm", "link.rbxm",
                                                     "loop-a.rbxm", "loop-b.rbxm", "target.rbxm", "to-fifo.rbxm"}));
}

// Devices, FIFOs and directories may be endless, block, or have no size: they
// are refused before anything is read, and no output is made.
TEST_F(FileExport, RefusesInputsThatAreNotRegularFiles) {
  // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test
  // instead of failing it.
  const auto fifo = dir_ / "fifo.rbxm";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zeroLink = dir_ / "zero.rbxm";
  fs::create_symlink("/dev/zero", zeroLink);
  const auto folder = dir_ / "folder.rbxm";
  fs::create_directory(folder);
  const auto output = dir_ / "out.rbxm";
  // The device is tried directly and through a link. In both cases the error must name the path
  // that was passed in, not the one it resolves to.
  for (const fs::path& input : {fs::path("/dev/zero"), zeroLink, fifo, folder}) {
    SCOPED_TRACE(input.string());
    const FileCall c = rebuildFile(input, output);
    EXPECT_EQ(c.status, MORDWYN_STATUS_RECONSTRUCT_FAILED);
    EXPECT_EQ(c.error, "read " + input.string() + ": Not a regular file");
    // One output path serves all four inputs, so a file made by any of them would show here.
    EXPECT_FALSE(fs::exists(output));
  }
  // A link to a regular file is read through.
  const auto real = dir_ / "real.rbxm", realLink = dir_ / "real-link.rbxm";
  writeFile(real, kInputModel);
  fs::create_symlink(real, realLink);
  EXPECT_EQ(rebuildFile(realLink, output).status, MORDWYN_STATUS_OK);
}

}  // namespace
