// The library's dynamic symbol table holds the eight exports and nothing
// else, read from the ELF file itself and checked through dlsym.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::set<std::string> kExportNames = {"mordwyn_version", "mordwyn_free",  "mordwyn_clear_cache",
                                            "mordwyn_detect_kind", "mordwyn_bytes", "mordwyn_rbxm",
                                            "mordwyn_rbxl",    "mordwyn_file"};

struct DynamicSymbol {
  std::string name;
  unsigned char type = 0;  // STT_*
  unsigned char bind = 0;  // STB_*
};

// Every defined symbol of the library's dynamic symbol table, read from the
// ELF file itself: functions, objects, weak and unique symbols alike.
std::vector<DynamicSymbol> definedDynamicSymbols(const std::string& path) {
  // One read of the whole file: a sanitizer build's library is large.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opening at the end makes tellg the file size. A failed open gives -1, which max turns into 0
  // so that no huge string is made; the stream stays failed and is caught after the read.
  std::string image(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(image.data(), static_cast<std::streamsize>(image.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  // Checks a range before handing out a pointer. Subtracting instead of adding keeps a huge offset
  // from wrapping: in a 100-byte image, offset 96 with size 8 leaves 4 bytes and throws.
  const auto at = [&](std::size_t offset, std::size_t size) {
    if (offset > image.size() || image.size() - offset < size) throw std::runtime_error("truncated ELF file");
    return image.data() + offset;
  };
  Elf64_Ehdr header;
  std::memcpy(&header, at(0, sizeof header), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    throw std::runtime_error("not a 64-bit ELF file");
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (std::size_t i = 0; i < sections.size(); ++i)
    std::memcpy(&sections[i], at(header.e_shoff + i * sizeof(Elf64_Shdr), sizeof(Elf64_Shdr)), sizeof(Elf64_Shdr));
  std::vector<DynamicSymbol> out;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM) continue;
    // A symbol table's sh_link is the section index of its string table, and at() throws when that
    // index is out of range.
    const Elf64_Shdr& strings = sections.at(section.sh_link);
    for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= section.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      // Copied out because an offset inside the image need not be aligned for the struct.
      std::memcpy(&sym, at(section.sh_offset + off, sizeof sym), sizeof sym);
      // Undefined symbols are imports from other libraries. The nameless ones include the null
      // entry that starts every ELF symbol table.
      if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0) continue;
      const char* name = at(strings.sh_offset + sym.st_name, 1);
      // The name ends at its zero byte or at the end of the string table, whichever comes first.
      out.push_back({std::string(name, strnlen(name, strings.sh_size - sym.st_name)), ELF64_ST_TYPE(sym.st_info),
                     ELF64_ST_BIND(sym.st_info)});
    }
  }
  return out;
}

TEST(Exports, DynamicSymbolTableHoldsTheEightFunctionsAndNothingElse) {
  const std::vector<DynamicSymbol> symbols = definedDynamicSymbols(MORDWYN_LIBRARY_PATH);
  std::set<std::string> names;
  for (const DynamicSymbol& sym : symbols) {
    SCOPED_TRACE(sym.name);
    names.insert(sym.name);
    EXPECT_EQ(sym.type, STT_FUNC);
    EXPECT_EQ(sym.bind, STB_GLOBAL);
  }
  EXPECT_EQ(names, kExportNames);
  // The set hides repeats, so a name defined twice is caught only by comparing counts.
  EXPECT_EQ(symbols.size(), kExportNames.size());

  // RTLD_NOW makes an unresolved reference fail here instead of at some later call.
  void* lib = dlopen(MORDWYN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const std::string& name : kExportNames) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  dlclose(lib);
}

}  // namespace
