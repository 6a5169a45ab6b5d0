// What the module file carries: its strings, its version record, and an
// import table that names only what the host's libraries offer.
#include <string.h>

#include <fstream>
#include <set>
#include <string>

#include "module_harness.h"

namespace {

using ModuleFile = ModuleTest;

TEST_F(ModuleFile, StringTableHoldsTheTexts) {
  struct Case {
    UINT id;
    const char* text;
  };
  const Case cases[] = {
      {100, "Zelto charcoal"},       {101, "&Charcoal ..."}, {102, "Nature Painting"},
      {103, "ZPICharcoal-%d-%d-%d"}, {504, "&Undo"},         {505, "&Redo"},
      {509, "The value must be between %d and %d."},
  };
  for (const Case& c : cases) {
    char text[260] = {};
    EXPECT_GT(LoadStringA(plugin_.module, c.id, text, sizeof text), 0) << c.id;
    EXPECT_STREQ(text, c.text) << c.id;
  }
}

std::string VersionString(const std::vector<char>& block, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
    return "<missing>";
  }
  return std::string(value);
}

TEST_F(ModuleFile, VersionRecord) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(plugin_.module, path, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00030000u);
  EXPECT_NE(fixed->dwFileFlags & VS_FF_SPECIALBUILD, 0u);

  EXPECT_EQ(VersionString(block, "FileDescription"), "Charcoal");
  EXPECT_EQ(VersionString(block, "FileVersion"), "3.0");
  EXPECT_EQ(VersionString(block, "InternalName"), "CHARCOAL");
  EXPECT_EQ(VersionString(block, "OriginalFilename"), "CHARCOAL.ZPI");
  for (const char* guid : {"SpecialBuild", "Internal"}) {
    const std::string value = VersionString(block, guid);
    // {8-4-4-4-12 hexadecimal digits}
    ASSERT_EQ(value.size(), 38u) << guid << ": " << value;
    EXPECT_EQ(value.front(), '{');
    EXPECT_EQ(value.back(), '}');
    for (size_t i = 1; i < 37; ++i) {
      const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
      EXPECT_TRUE(dash ? value[i] == '-' : isxdigit(static_cast<unsigned char>(value[i])) != 0)
          << guid << ": " << value;
    }
  }
  EXPECT_NE(VersionString(block, "CompanyName"), "<missing>");
  EXPECT_NE(VersionString(block, "LegalCopyright"), "<missing>");
}

// The names a host library offers, from its .def file (name@bytes lines).
std::set<std::string> HostExports(const std::string& library) {
  std::ifstream def(std::string(CHARCOAL_HOST_DIR) + "/" + library + ".def");
  std::set<std::string> names;
  std::string line;
  while (std::getline(def, line)) {
    const size_t at = line.find('@');
    if (at != std::string::npos) names.insert(line.substr(0, at));
  }
  return names;
}

TEST_F(ModuleFile, ImportsFromTheHostOnlyWhatTheHostOffers) {
  auto* base = reinterpret_cast<uint8_t*>(plugin_.module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::set<std::string> hostLibraries;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    const std::string dll = reinterpret_cast<char*>(base + import->Name);
    if (dll.rfind("z32", 0) != 0) continue;
    const std::string library = dll.substr(0, dll.size() - 4);
    hostLibraries.insert(library);
    const std::set<std::string> offered = HostExports(library);
    ASSERT_FALSE(offered.empty()) << dll << " is not a host library";
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    for (; names->u1.AddressOfData != 0; ++names) {
      ASSERT_FALSE(IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) << dll << ": imported by ordinal";
      const char* name =
          reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      EXPECT_EQ(offered.count(name), 1u) << dll << " does not offer " << name;
    }
  }
  EXPECT_EQ(hostLibraries.count("z32base"), 1u);
  EXPECT_EQ(hostLibraries.count("z32comm"), 1u);
}

}  // namespace
