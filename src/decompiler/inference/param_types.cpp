#include "decompiler/inference/param_types.h"

#include <algorithm>

#include "decompiler/bytecode/type_info.h"
#include "decompiler/inference/collect_param_evidence.h"

namespace mordwyn::decompiler::inference {
namespace {

bool isVectorMember(std::string_view name) {
  static constexpr std::string_view members[] = {"X",     "Y",    "Z",     "x",     "y",       "z",    "Magnitude",
                                                 "Unit",  "Dot",  "Cross", "Lerp",  "Abs",     "Ceil", "Floor",
                                                 "Sign",  "Max",  "Min",   "FuzzyEq", "Angle"};
  return std::find(std::begin(members), std::end(members), name) != std::end(members);
}

bool isUserdataTag(std::uint8_t tag) { return bytecode::luauTypeBase(tag) == bytecode::LuauType::Userdata; }

}  // namespace

bool isVectorEvidence(const types::ParamEvidence& e) {
  const types::EvidenceNames fields = e.allFields();
  if (fields.empty() && e.methodsCalled.empty()) return false;
  for (const std::string& name : fields)
    if (!isVectorMember(name)) return false;
  for (const std::string& name : e.methodsCalled)
    if (!isVectorMember(name)) return false;
  const std::size_t axes = e.countFields({"X", "Y", "Z", "x", "y", "z"});
  return axes >= 2 || (axes == 1 && (e.hasAnyField({"Magnitude", "Unit"}) || e.hasAnyMethod({"Dot", "Cross"})));
}

std::vector<std::string> resolveParamTypes(const flow::Facts& f, const types::ExternalTypeDetector* detector, const bytecode::Proto& proto) {
  const int params = proto.parameters;
  if (params <= 0) return proto.paramTypes;
  const auto declared = [&](int i) {
    return static_cast<std::size_t>(i) < proto.paramTypes.size() && !proto.paramTypes[static_cast<std::size_t>(i)].empty();
  };
  const std::vector<std::uint8_t> tags = bytecode::rawParamTypeTags(proto.typeInfo, params);
  const auto tagOf = [&](int i) { return static_cast<std::size_t>(i) < tags.size() ? tags[static_cast<std::size_t>(i)] : std::uint8_t{0}; };
  const bool detects = detector != nullptr && static_cast<bool>(detector->detectParamType);
  bool undeclaredUserdata = false;
  for (int i = 0; i < params && !undeclaredUserdata; ++i) undeclaredUserdata = !declared(i) && isUserdataTag(tagOf(i));
  if (!undeclaredUserdata && !detects) return proto.paramTypes;

  std::vector<std::string> types(static_cast<std::size_t>(params));
  std::copy_n(proto.paramTypes.begin(), std::min(proto.paramTypes.size(), types.size()), types.begin());
  bool stored = false;
  for (int i = 0; i < params; ++i) {
    std::string& text = types[static_cast<std::size_t>(i)];
    if (!text.empty()) continue;
    const std::uint8_t tag = tagOf(i);
    if (!isUserdataTag(tag) && !detects) continue;
    const types::ParamEvidence evidence = collectParamEvidence(&f, i, tag, proto);
    std::string answer;
    if (evidence.isUserdata && isVectorEvidence(evidence))
      answer = "vector";
    else if (detects)
      answer = detector->detectParamType(evidence);
    if (answer.empty()) continue;
    if (evidence.optional) answer += '?';
    text = std::move(answer);
    stored = true;
  }
  if (proto.paramTypes.empty() && !stored) return {};
  return types;
}

flow::ParamTypeResolver paramTypeResolverFor(const types::ExternalTypeDetector* detector) {
  return [detector](const flow::Facts& f, const bytecode::Proto& proto) { return resolveParamTypes(f, detector, proto); };
}

}  // namespace mordwyn::decompiler::inference
