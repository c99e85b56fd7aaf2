// Flow facts as text, one entry per named field, for tests that compare
// single fields or whole records.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "decompiler/flow/facts.h"

namespace mordwyn::testing {

using decompiler::flow::Facts;
using decompiler::bytecode::Instruction;
using decompiler::flow::PcMap;
using decompiler::flow::PcMasks;
using decompiler::flow::RegMask;

// Registers appear in the order forEach yields them, as in "{0,1,2}"; an empty mask gives "{}",
// never an empty text.
inline std::string maskText(const RegMask& m) {
  std::string out = "{";
  bool first = true;
  m.forEach([&](int r) {
    if (!first) out += ",";
    first = false;
    out += std::to_string(r);
  });
  return out + "}";
}

// Any list of positions: a vector, or a node's successors or predecessors.
inline constexpr auto listText = [](const auto& v) {
  // Keeps order and duplicates, so a branch with both ways to word 1 reads "[1,1]".
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
  return out + "]";
};

// B, C and D are printed side by side although B and C are the two bytes of D: a D of -2 is
// 0xFFFE, so a FORNLOOP on register 0 at word 5 reads "FORNLOOP(0,254,255,-2,0)@5".
inline std::string insText(const Instruction& i) {
  return std::string(i.name) + "(" + std::to_string(i.a) + "," + std::to_string(i.b) + "," + std::to_string(i.c) +
         "," + std::to_string(i.d) + "," + std::to_string(i.aux) + ")@" + std::to_string(i.pc);
}

// Entries are joined by single spaces with none at the end, and an empty map gives an empty text.
// A position with an empty value still shows, as in "3:{}", so it differs from a position that has
// no entry.
template <class T, class F>
std::string mapText(const PcMap<T>& m, F&& text) {
  std::string out;
  m.forEach([&](int pc, const T& v) {
    if (!out.empty()) out += " ";
    out += std::to_string(pc) + ":" + text(v);
  });
  return out;
}
// The same format for PcMasks, whose values reach the callback as RegMask.
template <class F>
std::string mapText(const PcMasks& m, F&& text) {
  std::string out;
  m.forEach([&](int pc, const RegMask& v) {
    if (!out.empty()) out += " ";
    out += std::to_string(pc) + ":" + text(v);
  });
  return out;
}

// Every field of a facts record as text, ordered so that equal records give
// equal texts however their maps were built.
inline std::map<std::string, std::string> dumpFacts(const Facts& f) {
  std::map<std::string, std::string> d;
  // Scratch text shared by the sections below, each of which must clear it before reuse. Lists
  // built in it end with a space after the last entry, which expected texts have to include.
  std::string s;
  for (const auto& e : f.instructions) s += insText(e.second) + " ";
  d["instructions"] = s;
  d["pcOrder"] = listText(f.pcOrder);
  d["successors"] = mapText(f.successors, listText);
  d["preds"] = mapText(f.preds, listText);
  d["joins"] = mapText(f.joins, [](int v) { return std::to_string(v); });
  // Only the positions of the jumping instructions are kept, under the position they jump back to:
  // "0:[1]" is a jump from word 1 to word 0.
  d["backedges"] = mapText(f.backedges, [](const std::vector<Instruction>& v) {
    std::vector<int> pcs;
    for (const auto& i : v) pcs.push_back(i.pc);
    return listText(pcs);
  });
  {
    // Copied into a std::map so that the text follows the closures' positions and not the
    // iteration order of the facts' own container.
    std::map<int, std::string> c;
    for (const auto& [pc, info] : f.closures) {
      std::string t = "child " + std::to_string(info.child) + " next " + std::to_string(info.nextPC) + " caps";
      for (const auto& cap : info.captures) t += " " + std::to_string(cap.a) + "/" + std::to_string(cap.b);
      c[pc] = t;
    }
    s.clear();
    for (const auto& [pc, t] : c) s += std::to_string(pc) + ":(" + t + ") ";
    d["closures"] = s;
  }
  // "null" marks a loop start for which no latch was found; one that is not a loop start has no
  // entry.
  d["latches"] = mapText(f.latches, [](const std::optional<Instruction>& l) { return l ? insText(*l) : std::string("null"); });
  d["uses"] = mapText(f.uses, maskText);
  d["writes"] = mapText(f.writes, maskText);
  d["touches"] = mapText(f.touches, maskText);
  d["defs"] = mapText(f.defs, maskText);
  {
    // Sorted by source and then target, which gives texts such as "3->4:{2} 5->4:{2} ".
    std::vector<std::pair<std::pair<int, int>, std::string>> k;
    for (const auto& [e, m] : f.kills) k.push_back({{e.from, e.to}, maskText(m)});
    std::sort(k.begin(), k.end());
    s.clear();
    for (const auto& [e, m] : k) s += std::to_string(e.first) + "->" + std::to_string(e.second) + ":" + m + " ";
    d["kills"] = s;
  }
  d["liveIn"] = mapText(f.liveIn, maskText);
  d["liveOut"] = mapText(f.liveOut, maskText);
  d["refs"] = maskText(f.refs);
  {
    // Orders the registers only; the positions listed for each register keep their stored order.
    std::map<int, std::vector<int>> c(f.captured.begin(), f.captured.end());
    s.clear();
    for (const auto& [r, pcs] : c) s += std::to_string(r) + ":" + listText(pcs) + " ";
    d["captured"] = s;
  }
  d["exposedIn"] = mapText(f.exposedIn, maskText);
  d["exposedOut"] = mapText(f.exposedOut, maskText);
  d["reused"] = maskText(f.reused);
  d["reusedAtClose"] = mapText(f.reusedAtClose, maskText);
  d["reusedClosePCs"] = listText(f.reusedClosePCs);
  {
    std::vector<std::pair<int, int>> k;
    for (const auto& c : f.reusedCaptures) k.push_back({c.pc, c.reg});
    std::sort(k.begin(), k.end());
    s.clear();
    for (const auto& [pc, r] : k) s += "(" + std::to_string(pc) + "," + std::to_string(r) + ")";
    d["reusedCaptures"] = s;
  }
  {
    // One vector serves both sets, since assign replaces the earlier contents.
    std::vector<int> v(f.shared.begin(), f.shared.end());
    std::sort(v.begin(), v.end());
    d["shared"] = listText(v);
    v.assign(f.fastcallImports.begin(), f.fastcallImports.end());
    std::sort(v.begin(), v.end());
    d["fastcallImports"] = listText(v);
  }
  d["summary"] = std::to_string(f.summary.parameters) + (f.summary.variadic ? " variadic" : "") + " returns " +
                 std::to_string(f.summary.minReturns) + ".." + std::to_string(f.summary.maxReturns);
  s.clear();
  // The quotes keep an entry visible even when its text is blank.
  for (const auto& t : f.paramTypes) s += "'" + t + "' ";
  d["paramTypes"] = s;
  // An absent map reads "null", which keeps it apart from a map that is present but empty.
  if (f.immutableClosures) {
    std::map<int, int> m(f.immutableClosures->begin(), f.immutableClosures->end());
    s.clear();
    for (const auto& [r, c] : m) s += std::to_string(r) + ":" + std::to_string(c) + " ";
    d["immutableClosures"] = s;
  } else {
    d["immutableClosures"] = "null";
  }
  if (f.defUse) {
    s.clear();
    // Read "(pc,reg)->[...]" as a definition and the positions that use it. The order is that of
    // forEachDefUses; nothing is sorted here.
    f.defUse->forEachDefUses([&](decompiler::flow::DefSite site, std::span<const int> pcs) {
      s += "(" + std::to_string(site.pc) + "," + std::to_string(site.reg) + ")->" +
           listText(std::vector<int>(pcs.begin(), pcs.end())) + " ";
    });
    d["defUses"] = s;
    s.clear();
    // The reverse direction, from a use to its definitions. A parameter counts as defined at
    // position -1, so a first read of parameter 1 at word 0 gives "(0,1)<-[-1] ".
    f.defUse->forEachUseDefs([&](decompiler::flow::DefSite site, std::span<const int> pcs) {
      s += "(" + std::to_string(site.pc) + "," + std::to_string(site.reg) + ")<-" +
           listText(std::vector<int>(pcs.begin(), pcs.end())) + " ";
    });
    d["useDefs"] = s;
  } else {
    // Both keys are set even without the data, so a lookup by name finds them.
    d["defUses"] = d["useDefs"] = "null";
  }
  return d;
}

}  // namespace mordwyn::testing
