#include "decompiler/inference/param_types.h"

#include <algorithm>

#include "decompiler/bytecode/type_info.h"
#include "decompiler/inference/param_evidence.h"

namespace mordwyn::decompiler {
namespace {

bool isVectorMember(std::string_view name) {
  static constexpr std::string_view members[] = {"X",     "Y",    "Z",     "x",     "y",       "z",    "Magnitude",
                                                 "Unit",  "Dot",  "Cross", "Lerp",  "Abs",     "Ceil", "Floor",
                                                 "Sign",  "Max",  "Min",   "FuzzyEq", "Angle"};
  return std::find(std::begin(members), std::end(members), name) != std::end(members);
}

bool isUserdataTag(std::uint8_t tag) { return luauTypeBase(tag) == LuauType::Userdata; }

}  // namespace

bool isVectorEvidence(const ParamEvidence& e) {
  const EvidenceNames fields = e.AllFields();
  if (fields.empty() && e.MethodsCalled.empty()) return false;
  for (const std::string& name : fields)
    if (!isVectorMember(name)) return false;
  for (const std::string& name : e.MethodsCalled)
    if (!isVectorMember(name)) return false;
  const std::size_t axes = e.CountFields({"X", "Y", "Z", "x", "y", "z"});
  return axes >= 2 || (axes == 1 && (e.HasAnyField({"Magnitude", "Unit"}) || e.HasAnyMethod({"Dot", "Cross"})));
}

std::vector<std::string> resolveParamTypes(const facts& f, const ExternalTypeDetector* detector, const Proto& proto) {
  const int params = proto.Parameters;
  if (params <= 0) return proto.ParamTypes;
  const auto declared = [&](int i) {
    return static_cast<std::size_t>(i) < proto.ParamTypes.size() && !proto.ParamTypes[static_cast<std::size_t>(i)].empty();
  };
  const std::vector<std::uint8_t> tags = rawParamTypeTags(proto.TypeInfo, params);
  const auto tagOf = [&](int i) { return static_cast<std::size_t>(i) < tags.size() ? tags[static_cast<std::size_t>(i)] : std::uint8_t{0}; };
  const bool detects = detector != nullptr && static_cast<bool>(detector->DetectParamType);
  bool undeclaredUserdata = false;
  for (int i = 0; i < params && !undeclaredUserdata; ++i) undeclaredUserdata = !declared(i) && isUserdataTag(tagOf(i));
  if (!undeclaredUserdata && !detects) return proto.ParamTypes;

  std::vector<std::string> types(static_cast<std::size_t>(params));
  std::copy_n(proto.ParamTypes.begin(), std::min(proto.ParamTypes.size(), types.size()), types.begin());
  bool stored = false;
  for (int i = 0; i < params; ++i) {
    std::string& text = types[static_cast<std::size_t>(i)];
    if (!text.empty()) continue;
    const std::uint8_t tag = tagOf(i);
    if (!isUserdataTag(tag) && !detects) continue;
    const ParamEvidence evidence = collectParamEvidence(&f, i, tag, proto);
    std::string answer;
    if (evidence.IsUserdata && isVectorEvidence(evidence))
      answer = "vector";
    else if (detects)
      answer = detector->DetectParamType(evidence);
    if (answer.empty()) continue;
    if (evidence.Optional) answer += '?';
    text = std::move(answer);
    stored = true;
  }
  if (proto.ParamTypes.empty() && !stored) return {};
  return types;
}

paramTypeResolver paramTypeResolverFor(const ExternalTypeDetector* detector) {
  return [detector](const facts& f, const Proto& proto) { return resolveParamTypes(f, detector, proto); };
}

}  // namespace mordwyn::decompiler
