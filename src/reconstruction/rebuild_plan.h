// Finding the script instances of a file and planning their decompile jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "reconstruction/container.h"

namespace mordwyn::reconstruction {

// One script whose source must come from its bytecode.
struct DecompileJob {
  std::uint32_t classID = 0;
  std::int64_t instanceIndex = 0;
  ByteView bytecode;       // view into the PROP body
  std::string scriptName;  // the instance's Name, valid UTF-8; "" without a Name property
};

// The plan of one script class.
struct ClassWork {
  std::uint32_t classID = 0;
  std::size_t bytecodeIndex = 0;  // chunk index of the bytecode PROP
  bool hasExisting = false;       // the class has a Source PROP
  std::size_t sourceIndex = 0;    // chunk index of that Source PROP
  std::vector<ByteView> scriptBytecode;   // one per instance
  std::vector<ByteView> originalSources;  // one per instance, when hasExisting
  std::vector<std::int64_t> jobIndices;   // per instance: its job, or -1 to keep its Source
};

struct RebuildPlan {
  // In the order in which each class's first bytecode chunk occurs.
  std::vector<ClassWork> classes;
  // Numbered class by class, and within a class in instance order.
  std::vector<DecompileJob> jobs;
  // Per chunk: a bytecode chunk left out of the rebuilt file.
  std::vector<bool> leftOut;
  std::int64_t leftOutCount = 0;
};

// KindRBXL when any class is a service, else KindRBXM (also with no classes).
int kindOfClasses(const ClassMap& classes);

// True for the script classes whose properties a rebuild examines.
bool isScriptClass(const std::string& className);

// Reads the string and bytecode properties of every script class and plans
// one job per script that needs its source filled. Every PROP header of the
// file is checked, whatever its class. Without `withNames` the jobs' script
// names stay empty (they matter only to the decompiler).
Result<RebuildPlan> planRebuild(const std::vector<Chunk>& chunks, const ClassMap& classes, bool withNames = true);

}  // namespace mordwyn::reconstruction
