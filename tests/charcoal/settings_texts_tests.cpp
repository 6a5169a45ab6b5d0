// The texts the build makes from the settings table say what the compiled
// table says: the manual page's entries, the completion's values, the
// ranges of the user README and of the install note, the dialog template's
// labels and the host option table's rows. The build reads the table with
// a parser of its own (cmake/SettingsTexts.cmake), the compiler with the
// preprocessor: a row one of them misreads shows here.
//
// Usage: settings_texts_tests MANUAL COMPLETION README INSTALL_NOTE
#include <gtest/gtest.h>

#include <ctype.h>

#include <fstream>
#include <sstream>
#include <string>

#include "charcoal_settings.h"
#include "host_option_table.h"

void PrintError(const char*, ...) {}

namespace {

const char* gFiles[4];

std::string Read(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_TRUE(file.good() || file.eof()) << "cannot read " << path;
  return text.str();
}

std::string Range(const Setting& setting, const char* between) {
  return std::to_string(setting.range.minimum) + between + std::to_string(setting.range.maximum);
}

// The label without its mnemonic: "Stroke length".
std::string Plain(const char* label) {
  std::string plain;
  for (const char* c = label; *c != '\0'; c++) {
    if (*c != '&') plain += *c;
  }
  return plain;
}

TEST(SettingsTexts, ManualPage) {
  const std::string page = Read(gFiles[0]);
  for (const Setting& setting : kSettings) {
    std::string spelled;  // as troff writes it: \-\-stroke\-length
    for (const char* c = setting.option; *c != '\0'; c++) {
      spelled += *c == '-' ? std::string("\\-") : std::string(1, *c);
    }
    std::string help = setting.help;
    help[0] = static_cast<char>(toupper(help[0]));
    const std::string entry = ".TP\n.BI " + spelled + " \" n\"\n" + help + ", " +
                              Range(setting, " to ") + " (default " +
                              std::to_string(setting.range.byDefault) + ").\n";
    EXPECT_NE(page.find(entry), std::string::npos) << "the manual lacks\n" << entry;
  }
  EXPECT_EQ(page.find('@'), std::string::npos) << "a word of the template is left";
}

TEST(SettingsTexts, CompletionOffersEveryStep) {
  const std::string script = Read(gFiles[1]);
  for (const Setting& setting : kSettings) {
    const std::string arm =
        "    " + std::string(setting.option) + ")\n      _charcoal_numbers \"$(seq " +
        std::to_string(setting.range.minimum) + " " + std::to_string(setting.step) + " " +
        std::to_string(setting.range.maximum) + ")\"\n      return\n";
    EXPECT_NE(script.find(arm), std::string::npos) << "the completion lacks\n" << arm;
  }
}

TEST(SettingsTexts, ReadmeAndInstallNoteRanges) {
  std::string readme = Read(gFiles[2]);
  for (char& c : readme) {
    if (c == '\n') c = ' ';
  }
  const std::string note = Read(gFiles[3]);
  for (const Setting& setting : kSettings) {
    const size_t named = readme.find("`" + std::string(setting.option) + "` (");
    ASSERT_NE(named, std::string::npos) << setting.option;
    const size_t closed = readme.find(')', named);
    const std::string said = readme.substr(named, closed - named);
    const std::string range = Range(setting, " to ");
    EXPECT_EQ(said.compare(said.size() - range.size(), range.size(), range), 0)
        << "the README says " << said << ")";
    const std::string line = "- " + Plain(setting.label) + " (" + range + ", default " +
                             std::to_string(setting.range.byDefault) + ")";
    EXPECT_NE(note.find(line), std::string::npos) << "the install note lacks " << line;
  }
  EXPECT_EQ(note.find('@'), std::string::npos) << "a word of the template is left";
}

TEST(SettingsTexts, DialogLabelsAndOptions) {
  const char* labels[kSettingCount] = {CHARCOAL_SETTING_BALANCE(CHARCOAL_SETTING_LABEL),
                                       CHARCOAL_SETTING_STROKE_LENGTH(CHARCOAL_SETTING_LABEL),
                                       CHARCOAL_SETTING_LEVEL(CHARCOAL_SETTING_LABEL)};
  for (int id = 0; id < kSettingCount; id++) {
    const Setting& setting = kSettings[id];
    EXPECT_EQ(labels[id], std::string(setting.label) + " (" + Range(setting, "..") + ")");
    const OptionSpec& option = kHostOptionTable[id];
    EXPECT_STREQ(option.name, setting.option);
    EXPECT_EQ(option.kind, kNumber);
    EXPECT_EQ(option.minimum, setting.range.minimum);
    EXPECT_EQ(option.maximum, setting.range.maximum);
    EXPECT_EQ(option.help, std::string(setting.help) + ", %d..%d");
  }
  // The defaults are in their ranges, in CharcoalParams' order.
  for (const Setting& setting : kSettings) {
    EXPECT_EQ(kDefaultParams.*setting.field, setting.range.byDefault);
    EXPECT_EQ(ClampSetting(setting.range.byDefault, setting.range), setting.range.byDefault);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 5) {
    fprintf(stderr, "usage: %s MANUAL COMPLETION README INSTALL_NOTE\n", argv[0]);
    return 2;
  }
  for (int i = 0; i < 4; i++) gFiles[i] = argv[i + 1];
  return RUN_ALL_TESTS();
}
