/*
 * Works out which scripts need their source filled and which chunks the rebuilt file drops. A
 * first pass over the chunks gathers, per script class, the Source, Name and bytecode values as
 * views of the chunk bodies. A second pass over the classes that have bytecode matches those lists
 * by instance position and creates the jobs. The bodies must stay in memory for as long as the
 * plan's views are read.
 */
#include "reconstruction/rebuild_plan.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/utf8.h"

namespace mordwyn::reconstruction {
namespace {

const std::unordered_set<std::string> scriptClasses = {
    "Script", "LocalScript", "ModuleScript", "LuaSourceContainer", "BaseScript", "AuroraScript", "CoreScript",
};

// What the PROP chunks of one script class hold.
struct ClassProps {
  std::vector<std::size_t> sourceChunks;
  std::vector<std::size_t> bytecodeChunks;
  std::vector<ByteView> names;  // the last Name property's values
  std::optional<std::size_t> namesIndex;  // and its chunk
};

// A Name value as the jobs take it: valid UTF-8, a view of the value itself
// whenever it already is.
std::string_view validName(ByteView value, std::list<std::string>& repaired) {
  const std::string_view text = asText(value);
  if (isValidUtf8(text)) return text;
  return repaired.emplace_back(toValidUTF8(value));
}

}  // namespace

bool isScriptClass(const std::string& className) { return scriptClasses.count(className) != 0; }

// Has to accept every property planRebuild reads: readRebuildInput lets go of bodies on a false
// result, and planRebuild skips released chunks, so a property handled only there could silently
// go missing from the plan.
bool planReadsValues(const PropHeader& header) {
  return (header.type == kPropTypeString && (header.name == "Source" || header.name == "Name")) ||
         header.type == kPropTypeBytecode;
}

Result<RebuildPlan> planRebuild(const std::vector<Chunk>& chunks, const ClassMap& classes, bool withNames) {
  std::unordered_map<std::uint32_t, ClassProps> props;
  std::vector<std::uint32_t> classOrder;
  std::unordered_map<std::size_t, std::vector<ByteView>> valuesByChunk;

  for (std::size_t index = 0; index < chunks.size(); ++index) {
    const Chunk& chunk = chunks[index];
    if (chunk.name != "PROP" || chunk.released) continue;
    MORDWYN_ASSIGN_OR_RETURN(PropHeader header, parsePropHeader(chunk.body));
    auto cls = classes.find(header.classID);
    if (cls == classes.end() || !isScriptClass(cls->second.name)) continue;
    const std::int64_t count = cls->second.count;
    ClassProps& p = props[header.classID];
    if (header.name == "Source" && header.type == kPropTypeString) {
      MORDWYN_ASSIGN_OR_RETURN(auto values, readStringValues(chunk.body, header.valuesOffset, count));
      p.sourceChunks.push_back(index);
      valuesByChunk[index] = std::move(values);
    } else if (header.name == "Name" && header.type == kPropTypeString) {
      // A later Name chunk replaces the values of an earlier one. Repeated Source or bytecode
      // chunks are collected instead, and fail the plan further down if the class has bytecode.
      MORDWYN_ASSIGN_OR_RETURN(p.names, readStringValues(chunk.body, header.valuesOffset, count));
      p.namesIndex = index;
    } else if (header.type == kPropTypeBytecode) {
      MORDWYN_ASSIGN_OR_RETURN(auto values, readStringValues(chunk.body, header.valuesOffset, count));
      // Bytecode alone brings a class into the plan, once, at its first such chunk. A class with
      // only a Source gets no ClassWork, so its chunks are not marked as left out.
      if (p.bytecodeChunks.empty()) classOrder.push_back(header.classID);
      p.bytecodeChunks.push_back(index);
      valuesByChunk[index] = std::move(values);
    }
  }

  RebuildPlan plan;
  plan.leftOut.assign(chunks.size(), false);
  plan.classes.reserve(classOrder.size());
  for (std::uint32_t classID : classOrder) {
    const ClassProps& p = props.at(classID);
    const InstanceGroup& group = classes.at(classID);
    // Checked only after the pass over the chunks, so a malformed PROP header anywhere in the file
    // is reported ahead of a duplicate property.
    if (p.bytecodeChunks.size() > 1)
      return Error::generic(
          format("Multiple Bytecode properties found for class %s (class id %u)", group.name.c_str(), classID));
    ClassWork work;
    work.classID = classID;
    work.bytecodeIndex = p.bytecodeChunks.front();
    plan.leftOut[work.bytecodeIndex] = true;
    ++plan.leftOutCount;
    if (p.sourceChunks.size() > 1)
      return Error::generic(
          format("Multiple Source properties found for class %s (class id %u)", group.name.c_str(), classID));
    // A chunk index belongs to one class, so its list can be moved out without another class
    // missing it.
    work.scriptBytecode = std::move(valuesByChunk.at(work.bytecodeIndex));
    if (!p.sourceChunks.empty()) {
      work.hasExisting = true;
      work.sourceIndex = p.sourceChunks.front();
      work.originalSources = std::move(valuesByChunk.at(work.sourceIndex));
    }
    // Both lists were read with the class's instance count.
    const std::size_t instances = work.scriptBytecode.size();
    work.jobIndices.assign(instances, -1);
    for (std::size_t i = 0; i < instances; ++i) {
      // An existing Source of two bytes or more is kept; an empty or one-byte one gets a job. In
      // the first planned class, Source sizes of 0, 40 and 1 give jobIndices of 0, -1 and 1.
      if (work.hasExisting && work.originalSources.at(i).size() >= 2) continue;
      work.jobIndices[i] = static_cast<std::int64_t>(plan.jobs.size());
      DecompileJob job;
      job.classID = classID;
      job.instanceIndex = static_cast<std::int64_t>(i);
      job.bytecode = work.scriptBytecode[i];
      if (withNames && p.namesIndex) job.scriptName = validName(p.names.at(i), plan.repairedNames);
      plan.jobs.push_back(std::move(job));
    }
    plan.classes.push_back(std::move(work));
  }
  return plan;
}

}  // namespace mordwyn::reconstruction
