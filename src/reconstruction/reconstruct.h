// Rebuilding a binary place or model file: every script whose source must
// come from its compiled bytecode gets that bytecode decompiled (one job per
// script, serially or on worker threads) into its Source property, the
// bytecode properties are left out, and every other chunk is copied as stored.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "reconstruction/container.h"

namespace mordwyn::reconstruction {

enum FileKind : int {
  KindAny = 0,   // as a request: either kind
  KindRBXM = 1,  // model file
  KindRBXL = 2,  // place file: some instance class is a service
};

// "rbxm", "rbxl", or "unknown".
const char* fileKindText(FileKind kind);

struct Options {
  bool decompile = false;      // off: the raw bytecode becomes the source text
  bool robloxOpcodes = false;  // the bytecode uses Roblox's opcode encoding
  std::string smartTypes;      // type-system name, passed on unchanged
  bool exactBytecode = false;  // exact-line mode
};

struct DecompileFailure {
  std::uint32_t classID = 0;
  std::int64_t instanceIndex = 0;  // position among the instances of its class
  std::string reason;
};

struct Stats {
  std::int64_t fallbackCount = 0;              // Source values filled from bytecode
  std::int64_t removedBytecodeProperties = 0;  // bytecode chunks left out
  std::int64_t decompiledCount = 0;            // jobs that decompiled
  std::vector<DecompileFailure> decompileFailures;  // class order, then instance order
};

// (bytecode, Roblox-opcode flag, script name, on a worker) -> source text or
// an error. `onWorker` tells the decompiler that it runs on one of the
// rebuild's worker threads. A decompile error fails only its script; an
// exception is an internal fault and fails the whole rebuild. The name (valid
// UTF-8) is a view of the file's own value: copy only what is kept.
using DecompileFn = std::function<Result<std::string>(ByteView bytecode, bool robloxOpcodes,
                                                      std::string_view scriptName, bool onWorker)>;

// The decompiler as a rebuild sees it: the rebuild depends on no decompiler
// code, the library's core hands this in. It is asked once per rebuild, when
// decompiling is on and before the file is looked at, for the function every
// job of the rebuild calls; its error (a type-system option it does not
// know) fails the rebuild.
using DecompilerSeam = std::function<Result<DecompileFn>(const Options& options)>;

// What the library's core, tests and embedders supply.
struct RebuildSeams {
  // Empty: every job fails with "Decompiler not available".
  DecompilerSeam decompiler;
  unsigned processors = 0;  // 0: the processors the process may run on
};

// The decompile function of a rebuild made with `seams` (when decompiling is
// on); fails with the seam's error.
Result<DecompileFn> decompileFnFor(const RebuildSeams& seams, const Options& options);

// A rebuild with every value settled and its size known, not yet written:
// writeTo puts the file, once, into memory the caller provides, so that the
// bytes a host receives are the only copy ever made. It holds the decoded
// chunks and decompiled texts it writes, each let go once written, and views
// the input, which must outlive it.
class RebuiltFile {
 public:
  struct State;
  explicit RebuiltFile(std::unique_ptr<State> state);
  RebuiltFile(RebuiltFile&&) noexcept;
  RebuiltFile& operator=(RebuiltFile&&) noexcept;
  ~RebuiltFile();

  // The bytes writeTo writes.
  std::size_t size() const;
  FileKind kind() const;
  const Stats& statistics() const;
  Stats& statistics();

  // Writes the whole file at `out`, which must hold size() bytes. Only the
  // first call writes; it fails on a later one.
  void writeTo(std::uint8_t* out);

 private:
  std::unique_ptr<State> state_;
};

// A rebuilt file, the kind it was detected as and its statistics.
struct RebuildResult {
  ByteBuffer file;
  FileKind kind = KindAny;
  Stats statistics;
};

// KindRBXL when any class is a service, else KindRBXM.
Result<FileKind> detectBinaryKind(ByteView data);

// Everything of a rebuild but the writing; `expected` KindAny accepts both
// kinds.
Result<RebuiltFile> prepareRebuild(ByteView data, const Options& options, FileKind expected,
                                   const RebuildSeams& seams = {});

// A whole rebuild into a buffer of its own.
Result<RebuildResult> reconstructBytesWithKind(ByteView data, const Options& options, FileKind expected,
                                               const RebuildSeams& seams = {});

Result<RebuildResult> reconstructBytes(ByteView data, const Options& options, const RebuildSeams& seams = {});
Result<RebuildResult> reconstructRBXM(ByteView data, const Options& options, const RebuildSeams& seams = {});
Result<RebuildResult> reconstructRBXL(ByteView data, const Options& options, const RebuildSeams& seams = {});

// Reads `inputPath`, rebuilds it and writes the result to `outputPath`,
// creating its parent directories. The output is replaced only by a
// complete file: a failed rebuild or write leaves an existing file as it was.
Result<Stats> reconstruct(const std::string& inputPath, const std::string& outputPath, const Options& options,
                          const RebuildSeams& seams = {});

}  // namespace mordwyn::reconstruction
