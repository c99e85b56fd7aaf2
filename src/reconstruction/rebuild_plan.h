// Finding the script instances of a file and planning their decompile jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "reconstruction/container.h"

namespace mordwyn::reconstruction {

// One script whose source must come from its bytecode.
struct DecompileJob {
  std::uint32_t classID = 0;
  std::int64_t instanceIndex = 0;
  ByteView bytecode;  // view into the PROP body
  // The instance's Name, valid UTF-8; "" without a Name property. A view of
  // the Name value itself, or of the plan's repaired copy when the value is
  // not valid UTF-8: a name may be as long as a chunk.
  std::string_view scriptName;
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
  // The valid UTF-8 forms of the names that were not; jobs view them (a
  // list, so they stay where they are while it grows and moves).
  std::list<std::string> repairedNames;
};

// The chunks of a file as a rebuild reads them ("INST" and "PROP" decoded),
// and its classes, with the errors of readChunksFiltered and then
// readClasses. Bodies are let go as soon as they are read: an INST body once
// its class is in the map, a PROP body once its header is checked unless
// planRebuild reads its values. Only the bodies of script classes stay.
struct RebuildInput {
  std::vector<Chunk> chunks;
  ClassMap classes;
};
Result<RebuildInput> readRebuildInput(ByteView data);

// KindRBXL when any class is a service, else KindRBXM (also with no classes).
int kindOfClasses(const ClassMap& classes);

// True for the script classes whose properties a rebuild examines.
bool isScriptClass(const std::string& className);

// True for the properties of a script class whose values planRebuild reads:
// string Source and Name, and any bytecode property.
bool planReadsValues(const PropHeader& header);

// Reads the string and bytecode properties of every script class and plans
// one job per script that needs its source filled. Every PROP header of the
// file is checked, whatever its class (a released PROP chunk had its header
// checked when it was read, and holds nothing the plan reads). Without
// `withNames` the jobs' script names stay empty (they matter only to the
// decompiler).
Result<RebuildPlan> planRebuild(const std::vector<Chunk>& chunks, const ClassMap& classes, bool withNames = true);

}  // namespace mordwyn::reconstruction
