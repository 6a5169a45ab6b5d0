// What the module file carries: its strings, its version record, and an
// import table that names only what the host's libraries offer.
#include <string.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "charcoal_settings.h"
#include "module_harness.h"

#include <commctrl.h>

namespace {

using ModuleFile = ModuleTest;

// LoadStringA gets the module's own handle, so the strings come from its resources and not from
// the test program's. It returns 0 for an id that is not there, so an absent string fails both
// checks.
TEST_F(ModuleFile, StringTableHoldsTheTexts) {
  struct Case {
    UINT id;
    const char* text;
  };
  const Case cases[] = {
      {100, "Zelto charcoal"},
      {101, "&Charcoal ..."},
      {102, "Nature Painting"},
      {103, "ZPICharcoal-%d-%d-%d"},
      {504, "&Undo"},
      {505, "&Redo"},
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
  // String values are filed under a language and code page, here 0409 (US English) and 04B0
  // (Unicode). A record with the same strings under another pair would read as <missing>.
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
  // Only the form of these two values is tested, so a new GUID passes. The size check must come
  // first and must stop the test: 36 characters and two braces make 38, and the loop indexes up to
  // 36 without looking at the length again.
  for (const char* guid : {"SpecialBuild", "Internal"}) {
    const std::string value = VersionString(block, guid);
    // {8-4-4-4-12 hexadecimal digits}
    ASSERT_EQ(value.size(), 38u) << guid << ": " << value;
    EXPECT_EQ(value.front(), '{');
    EXPECT_EQ(value.back(), '}');
    for (size_t i = 1; i < 37; ++i) {
      // Index 0 is the brace, so the eight digits fill 1 to 8 and the first dash is at 9. Groups
      // of four put the others at 14, 19 and 24, and the last twelve digits end at 36.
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
  // A .def file that cannot be opened yields no lines and so an empty set, which the caller treats
  // as an unknown library.
  std::ifstream def(std::string(CHARCOAL_HOST_DIR) + "/" + library + ".def");
  std::set<std::string> names;
  std::string line;
  while (std::getline(def, line)) {
    const size_t at = line.find('@');
    if (at != std::string::npos) names.insert(line.substr(0, at));
  }
  return names;
}

// Every imported name, by library as the import table spells it; ordinal
// imports appear as "#N".
std::map<std::string, std::set<std::string>> ImportTable(HMODULE module) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::map<std::string, std::set<std::string>> table;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    std::set<std::string>& names = table[reinterpret_cast<char*>(base + import->Name)];
    // This list still holds the names after loading. The parallel FirstThunk list has by then been
    // overwritten with the functions' addresses and could not be read as names.
    auto* thunks = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    for (; thunks->u1.AddressOfData != 0; ++thunks) {
      // An ordinal import has its top bit set and no name record, so the bit is tested before the
      // value is used as an offset.
      names.insert(
          IMAGE_SNAP_BY_ORDINAL(thunks->u1.Ordinal)
              ? "#" + std::to_string(IMAGE_ORDINAL(thunks->u1.Ordinal))
              : reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + thunks->u1.AddressOfData)->Name);
    }
  }
  return table;
}

// The library name is compared without regard to case, since the import table keeps the spelling
// it was linked with. A library that is not imported gives an empty set, the same as one with no
// names.
std::set<std::string> ImportedNames(HMODULE module, const char* library) {
  for (const auto& [dll, names] : ImportTable(module)) {
    if (lstrcmpiA(dll.c_str(), library) == 0) return names;
  }
  return {};
}

TEST_F(ModuleFile, ImportsFromTheHostOnlyWhatTheHostOffers) {
  std::set<std::string> hostLibraries;
  for (const auto& [dll, names] : ImportTable(plugin_.module)) {
    if (dll.rfind("z32", 0) != 0) continue;
    // Cuts the four characters of ".dll", so "z32Clips.dll" becomes "z32Clips". The case is kept,
    // and the set compared at the end of the test depends on it.
    const std::string library = dll.substr(0, dll.size() - 4);
    hostLibraries.insert(library);
    const std::set<std::string> offered = HostExports(library);
    ASSERT_FALSE(offered.empty()) << dll << " is not a host library";
    for (const std::string& name : names) {
      EXPECT_EQ(offered.count(name), 1u) << dll << " does not offer " << name;
    }
  }
  // The loop proves that nothing unknown is imported; this proves that exactly these four
  // libraries are used, so dropping one or adding a fifth fails as well.
  EXPECT_EQ(hostLibraries, (std::set<std::string>{"z32base", "z32comm", "z32feui", "z32Clips"}));
}

// The dialog needs both front-end dialogs and the end of a clip list; the
// host registers every window class it uses.
TEST_F(ModuleFile, TheDialogImportsTheHostsDialogsAndRegistersNoClass) {
  const std::set<std::string> feui = ImportedNames(plugin_.module, "z32feui.dll");
  EXPECT_EQ(feui, (std::set<std::string>{"z32ShowAddDlg", "z32ShowPickDlg"}));
  EXPECT_EQ(ImportedNames(plugin_.module, "z32Clips.dll").count("z32DestroyIIO"), 1u);
  EXPECT_TRUE(ImportedNames(plugin_.module, "comctl32.dll").empty());
  const std::set<std::string> user = ImportedNames(plugin_.module, "user32.dll");
  for (const char* name :
       {"RegisterClassA", "RegisterClassExA", "RegisterClassW", "RegisterClassExW"}) {
    EXPECT_EQ(user.count(name), 0u) << name;
  }
}

// A setting's label as the template holds it, from the settings table:
// "&Balance (0..10)".
std::string TemplateLabel(SettingId id) {
  const Setting& setting = kSettings[id];
  return std::string(setting.label) + " (" + std::to_string(setting.range.minimum) + ".." +
         std::to_string(setting.range.maximum) + ")";
}

// Reads a template string or ordinal and moves past it.
std::string TemplateText(const WORD** at) {
  const WORD* p = *at;
  // 0xFFFF announces a number instead of text: the words 0xFFFF, 0x0080 read as "#128" and take
  // two words. Text runs to a zero word, so an empty string takes one word, and an absent menu or
  // class reads as "".
  if (*p == 0xFFFF) {
    *at = p + 2;
    return "#" + std::to_string(p[1]);
  }
  std::string text;
  for (; *p != 0; ++p) text += static_cast<char>(*p);
  *at = p + 1;
  return text;
}

struct TemplateItem {
  int id;
  std::string className, text;
  short x, y, cx, cy;
  DWORD style;
};

TEST_F(ModuleFile, SettingsDialogTemplate) {
  HRSRC resource = FindResourceA(plugin_.module, MAKEINTRESOURCEA(200), MAKEINTRESOURCEA(5));
  ASSERT_NE(resource, nullptr);
  const auto* dialog =
      static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(plugin_.module, resource)));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->style, static_cast<DWORD>(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE |
                                              WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(dialog->x, 20);
  EXPECT_EQ(dialog->y, 20);
  EXPECT_EQ(dialog->cx, 234);
  EXPECT_EQ(dialog->cy, 216);
  const WORD* at = reinterpret_cast<const WORD*>(dialog + 1);
  EXPECT_EQ(TemplateText(&at), "") << "no menu";
  EXPECT_EQ(TemplateText(&at), "") << "the standard dialog class";
  EXPECT_EQ(TemplateText(&at), "Charcoal");
  EXPECT_EQ(*at++, 8) << "points";
  EXPECT_EQ(TemplateText(&at), "MS Sans Serif");

  const DWORD child = WS_CHILD | WS_VISIBLE;
  const DWORD trackbar = child | TBS_HORZ | TBS_AUTOTICKS | WS_TABSTOP;
  const DWORD edit = child | ES_NUMBER | WS_BORDER | WS_TABSTOP;
  const DWORD upDown = child | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS;
  const DWORD label = child | SS_LEFT | WS_GROUP;
  const DWORD button = child | BS_PUSHBUTTON | WS_TABSTOP;
  const std::string buttonClass = "#128", editClass = "#129", staticClass = "#130";
  const TemplateItem expected[] = {
      {-1, staticClass, TemplateLabel(kSettingBalance), 6, 98, 60, 8, label},
      {207, "msctls_trackbar32", "", 6, 110, 100, 20, trackbar},
      {208, editClass, "", 122, 114, 28, 12, edit},
      {209, "msctls_updown32", "", 152, 117, 8, 8, upDown},
      {-1, staticClass, TemplateLabel(kSettingStrokeLength), 6, 138, 80, 8, label},
      {210, "msctls_trackbar32", "", 6, 150, 100, 20, trackbar},
      {211, editClass, "", 122, 154, 28, 12, edit},
      {212, "msctls_updown32", "", 152, 157, 8, 8, upDown},
      {-1, staticClass, TemplateLabel(kSettingLevel), 6, 178, 60, 8, label},
      {213, "msctls_trackbar32", "", 6, 190, 100, 20, trackbar},
      {214, editClass, "", 122, 194, 28, 12, edit},
      {215, "msctls_updown32", "", 151, 196, 8, 8, upDown},
      {205, "PicClass", "1", 6, 6, 80, 80, child},
      {206, "PicClass", "", 92, 6, 80, 80, child},
      {1, buttonClass, "OK", 178, 6, 50, 14, child | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
      {2, buttonClass, "Cancel", 178, 23, 50, 14, button},
      {201, buttonClass, "&Preview", 178, 45, 50, 14, button},
      {202, buttonClass, "&Thumbnail...", 178, 62, 50, 14, button},
      {203, buttonClass, "&Add...", 178, 79, 50, 14, button},
      {204, buttonClass, "&Help", 178, 101, 50, 14, button},
      {217, buttonClass, "&Undo", 118, 6, 50, 14, button},
      {216, buttonClass, "&Continue", 174, 6, 50, 14, button},
  };
  ASSERT_EQ(dialog->cdit, 22);
  for (const TemplateItem& want : expected) {
    SCOPED_TRACE(want.id == -1 ? want.text : std::to_string(want.id));
    at = reinterpret_cast<const WORD*>((reinterpret_cast<uintptr_t>(at) + 3) & ~uintptr_t{3});
    const auto* item = reinterpret_cast<const DLGITEMTEMPLATE*>(at);
    EXPECT_EQ(static_cast<short>(item->id), want.id);
    EXPECT_EQ(item->style, want.style);
    EXPECT_EQ(item->dwExtendedStyle, 0u);
    EXPECT_EQ(item->x, want.x);
    EXPECT_EQ(item->y, want.y);
    EXPECT_EQ(item->cx, want.cx);
    EXPECT_EQ(item->cy, want.cy);
    at = reinterpret_cast<const WORD*>(item + 1);
    // Class names are case-blind; the resource compiler writes them in capitals.
    EXPECT_EQ(lstrcmpiA(TemplateText(&at).c_str(), want.className.c_str()), 0) << want.className;
    EXPECT_EQ(TemplateText(&at), want.text);
    at += 1 + *at / 2;  // creation data: its size in bytes, then the bytes
  }
}

}  // namespace
