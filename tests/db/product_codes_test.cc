// The site's product codes: read from the settings file as the program reads
// them, and written, shown and reset with kelvara-ini.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/credentials.h"
#include "db/db_context.h"
#include "db/product_codes.h"
#include "support/process.h"
#include "support/site.h"

namespace {

using kelvara::ProductCodes;
using kelvara::testing::ProcessResult;
using kelvara::testing::RunProcess;
using kelvara::testing::TestSite;

// Expected `codes show` output when PRODUCT_CODES is absent or reset: the nine built-in codes
// joined by commas, then a marker saying they are the defaults. ToolSetsShowsAndResets and
// ALineTheReadsCutIsNamed compare it byte for byte.
const char kDefaultsShown[] =
    "1140-001,1140-002,1140-003,1140-004,1140-005,1140-006,1140-007,1140-008,1140-009 "
    "(built-in defaults)\n";

// Each test gets its own TestSite. path_ names Files/Quorivant.Ini inside it, and the helpers
// write that file, read it through the library, or run the kelvara-ini tool on it. site_ must stay
// declared before path_ so that path_'s initializer can call site_.Path.
class ProductCodesFile : public ::testing::Test {
 protected:
  // A settings file with LOGIN and, unless nullopt, PRODUCT_CODES = value.
  void WriteIni(const std::optional<std::string>& value) {
    // Each setting is two lines, "n;Kelvara;KEY" then "n;KEY;hex". The hex is the value encrypted
    // with the settings key. LOGIN is always pair 1, so tests can show that tool edits leave it
    // readable.
    std::string text = "1;Kelvara;LOGIN\n1;LOGIN;" + Hex("sa") + "\n";
    // With nullopt the key is left out entirely. With an empty string the pair is written with an
    // encrypted empty value. MissingOrEmptyKeyGivesTheBuiltInCodes expects both to behave the
    // same.
    if (value) text += "2;Kelvara;PRODUCT_CODES\n2;PRODUCT_CODES;" + Hex(*value) + "\n";
    // Writes the whole file anew, so each loop iteration starts from a known text and not from
    // what earlier cases left.
    site_.WriteFile("Files/Quorivant.Ini", text);
  }
  static std::string Hex(const std::string& text) {
    // Uses the same key as the program, so values written here decrypt to the given plain text
    // when read back.
    return kelvara::BlowfishEncryptHex(text, kelvara::kIniKey);
  }
  kelvara::ProductCodeSetting Read() {
    // Reads through the library and not the tool, so tests can set the program's view beside what
    // the tool prints.
    return kelvara::ReadProductCodes(kelvara::Env::Default(), path_);
  }
  ProcessResult Ini(const std::vector<std::string>& args) {
    // The tool's binary path comes first in argv, then the caller's arguments. The process runs
    // with the site root as its working directory.
    std::vector<std::string> argv{KELVARA_INI_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, site_.root());
  }
  // Reads LOGIN back to prove that a set or reset left the other pairs intact and decryptable.
  std::string Login() { return kelvara::GetIniValue(kelvara::Env::Default(), "", "LOGIN", 0, path_); }
  // n codes 3000-000, 3000-001, ... as one value.
  static std::string Codes(int n) {
    // Example: Codes(3) gives "3000-000,3000-001,3000-002", with each number padded with zeros to
    // three digits. Codes(25) is 25 eight-character codes plus 24 commas, 224 characters in all.
    std::string value;
    for (int i = 0; i < n; ++i) {
      std::string number = std::to_string(i);
      value += (i ? "," : "") + std::string("3000-") + std::string(3 - number.size(), '0') + number;
    }
    return value;
  }
  // Pair(2, "NOTE", hex) gives "2;Kelvara;NOTE\n2;NOTE;hex\n", the same layout as WriteIni. This
  // lets ALineTheReadsCutIsNamed build files from any key and from raw hex of any length.
  static std::string Pair(int number, const std::string& key, const std::string& hex) {
    std::string n = std::to_string(number);
    return n + ";Kelvara;" + key + "\n" + n + ";" + key + ";" + hex + "\n";
  }

  TestSite site_;
  std::string path_ = site_.Path("Files/Quorivant.Ini");
};

TEST_F(ProductCodesFile, MissingOrEmptyKeyGivesTheBuiltInCodes) {
  // The first element is an empty optional, meaning no key. The second is an empty value. Both
  // must give the built-in list, configured false and no error.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    WriteIni(value);
    kelvara::ProductCodeSetting s = Read();
    EXPECT_EQ(s.codes, kelvara::DefaultProductCodes());
    EXPECT_FALSE(s.configured);
    EXPECT_EQ(s.error, "");
  }
  // Pins the built-in list to nine codes from 1140-001 to 1140-009, matching kDefaultsShown.
  EXPECT_EQ(kelvara::DefaultProductCodes().size(), 9u);
  EXPECT_EQ(kelvara::DefaultProductCodes().front(), "1140-001");
  EXPECT_EQ(kelvara::DefaultProductCodes().back(), "1140-009");
}

TEST_F(ProductCodesFile, ConfiguredCodesAreTakenInTheirOrder) {
  std::string twelve;
  ProductCodes expected;
  // Counts down from 2000-012 to 2000-001, so a reader that sorted would fail. Twelve codes also
  // shows the reader takes more than the ten the tool allows.
  for (int i = 12; i >= 1; --i) {
    // For i = 12 no extra zero is added: "2000-0" + "12" gives "2000-012". For i = 5 it gives
    // "2000-0" + "0" + "5", which is "2000-005".
    expected.push_back("2000-0" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    twelve += (twelve.empty() ? "" : ",") + expected.back();
  }
  // A lone code, a duplicate that is kept twice rather than merged, and the descending twelve-code
  // list.
  for (const auto& [value, codes] : std::vector<std::pair<std::string, ProductCodes>>{
           {"0000-999", {"0000-999"}}, {"1140-001,1140-001", {"1140-001", "1140-001"}},
           {twelve, expected}}) {
    WriteIni(value);
    kelvara::ProductCodeSetting s = Read();
    EXPECT_EQ(s.codes, codes) << value;
    EXPECT_TRUE(s.configured) << value;
    EXPECT_EQ(s.error, "") << value;
  }
}

TEST_F(ProductCodesFile, AMalformedCodeIsNamedWithTheKey) {
  struct Case {
    const char* value;
    const char* shown;  // the item the error names
  };
  // Each bad value fails as a whole, and the error names the first bad item. A leading, trailing
  // or doubled comma yields an empty item, named as "". A blank after a comma stays part of the
  // next item. ';' is no separator, so the whole value is one item. A tab is shown as '?', while a
  // trailing blank is kept.
  const Case cases[] = {
      {"1140-01", "1140-01"},       {"1140-0010", "1140-0010"},
      {"11400-01", "11400-01"},     {"1140_001", "1140_001"},
      {"A140-001", "A140-001"},     {"1140-00\xB9", "1140-00\xB9"},
      {"1140-001,", ""},            {",1140-001", ""},
      {"1140-001,,1140-002", ""},   {"1140-001, 1140-002", " 1140-002"},
      {"1140-001;1140-002", "1140-001;1140-002"}, {"1140-001\t", "1140-001?"},
      {"1140-001 ", "1140-001 "},
  };
  for (const Case& c : cases) {
    WriteIni(std::string(c.value));
    kelvara::ProductCodeSetting s = Read();
    // The German message is built from the item, the key and the file name, and must match
    // exactly.
    EXPECT_EQ(s.error, std::string("Produktcode \"") + c.shown +
                           "\" in PRODUCT_CODES (Quorivant.Ini) hat nicht die Form nnnn-nnn")
        << c.value;
    // On any format error no codes are returned, not even the well-formed ones before the bad
    // item.
    EXPECT_TRUE(s.codes.empty()) << c.value;
  }
}

TEST_F(ProductCodesFile, ToolSetsShowsAndResets) {
  WriteIni(std::nullopt);
  // With no key in the file, show prints the defaults and exits 0.
  ProcessResult r = Ini({"codes", "show", path_});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, kDefaultsShown);

  // A comma list, several arguments, or both.
  r = Ini({"codes", "set", path_, "2000-001,2000-002", "2000-003"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The reader sees the three codes in argument order, with the items of the comma list first.
  EXPECT_EQ(Read().codes, (ProductCodes{"2000-001", "2000-002", "2000-003"}));
  EXPECT_EQ(Ini({"codes", "show", path_}).out, "2000-001,2000-002,2000-003\n");
  // A second set replaces the list instead of adding to it.
  ASSERT_EQ(Ini({"codes", "set", path_, "3000-001"}).exit_status, 0);
  EXPECT_EQ(Ini({"codes", "show", path_}).out, "3000-001\n");
  // list prints the keys in the file, one per line. PRODUCT_CODES appears once although set ran
  // twice.
  EXPECT_EQ(Ini({"list", path_}).out, "LOGIN\nPRODUCT_CODES\n");

  // Reset removes the pair rather than writing the defaults as a value, so configured turns false,
  // the key leaves the list, and LOGIN still decrypts.
  r = Ini({"codes", "reset", path_});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Ini({"codes", "show", path_}).out, kDefaultsShown);
  EXPECT_FALSE(Read().configured);
  EXPECT_EQ(Ini({"list", path_}).out, "LOGIN\n");
  EXPECT_EQ(Login(), "sa");
  // Nothing left to reset: the file stays as it is.
  const std::string after_reset = site_.ReadFile("Files/Quorivant.Ini");
  EXPECT_EQ(Ini({"codes", "reset", path_}).exit_status, 0);
  EXPECT_EQ(site_.ReadFile("Files/Quorivant.Ini"), after_reset);

  // Reset removes every pair of the key, also one written by another tool
  // between other pairs, and keeps the rest as it was.
  site_.WriteFile("Files/Quorivant.Ini",
                  "4;G;PRODUCT_CODES\r\n4;PRODUCT_CODES;" + Hex("2000-001") + "\r\n" +
                      "5;G;LOGIN\r\n5;LOGIN;" + Hex("sa") + "\r\n" +
                      "6;G;PRODUCT_CODES\r\n6;PRODUCT_CODES;" + Hex("2000-002") + "\r\n");
  EXPECT_EQ(Ini({"codes", "reset", path_}).exit_status, 0);
  // Pairs 4 and 6 both go. Pair 5 keeps its number and its CRLF line ends.
  EXPECT_EQ(site_.ReadFile("Files/Quorivant.Ini"), "5;G;LOGIN\r\n5;LOGIN;" + Hex("sa") + "\r\n");
}

TEST_F(ProductCodesFile, ToolRefusesWhatTheProgramWouldRefuse) {
  WriteIni(std::nullopt);
  ASSERT_EQ(Ini({"codes", "set", path_, "2000-001"}).exit_status, 0);
  const std::string before = site_.ReadFile("Files/Quorivant.Ini");
  std::string ten, eleven;
  // ten holds 3000-000 to 3000-009. eleven adds 3000-010, one more than the tool accepts.
  for (int i = 0; i < 10; ++i) ten += (i ? "," : "") + std::string("3000-00") + std::to_string(i);
  eleven = ten + ",3000-010";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The generic set command on PRODUCT_CODES is checked like "codes set". An empty argument is
  // refused, not skipped. A missing value, a missing path or an unknown subcommand gives usage. A
  // missing file gives "cannot read".
  const Case cases[] = {
      {{"codes", "set", path_, "1140-01"}, "\"1140-01\" is not a product code"},
      {{"codes", "set", path_, "1140-001, 1140-002"}, "\" 1140-002\" is not a product code"},
      {{"codes", "set", path_, "1140-001", ""}, "\"\" is not a product code"},
      {{"codes", "set", path_, eleven}, "at most 10"},
      {{"set", path_, "PRODUCT_CODES", "1140-1"}, "\"1140-1\" is not a product code"},
      {{"set", path_, "PRODUCT_CODES", ""}, "\"\" is not a product code"},
      {{"codes", "set", path_}, "usage"},
      {{"codes", "show"}, "usage"},
      {{"codes", "clear", path_}, "usage"},
      {{"codes", "show", site_.Path("Files/missing.ini")}, "cannot read"},
      {{"codes", "reset", site_.Path("Files/missing.ini")}, "cannot read"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Ini(c.args);
    // Labels each failure with its subcommand, or "(none)" when the tool got only one argument.
    std::string what = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(r.exit_status, 2) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.out, "") << what;
  }
  // No refused call may touch the file. Show and reset of a missing file must not create it.
  EXPECT_EQ(site_.ReadFile("Files/Quorivant.Ini"), before);
  EXPECT_FALSE(site_.Exists("Files/missing.ini"));
  // Ten codes is the upper bound that still succeeds.
  EXPECT_EQ(Ini({"codes", "set", path_, ten}).exit_status, 0);
  EXPECT_EQ(Read().codes.size(), 10u);
  // Twenty-five codes make a line the program would cut.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"codes", "set", path_, Codes(25)},
        std::vector<std::string>{"set", path_, "PRODUCT_CODES", Codes(25)}}) {
    // Both commands answer with the "at most 10" message, and the ten stored codes stay in place.
    ProcessResult r = Ini(args);
    EXPECT_EQ(r.exit_status, 2) << args[0];
    EXPECT_NE(r.err.find("at most 10"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Read().codes.size(), 10u);

  // A malformed value written some other way: show says what the program
  // will do with it.
  WriteIni(std::string("2000-001,20000-01"));
  // show exits 2 with nothing on stdout. It names the bad item in English and warns that the
  // program stops every run on this value.
  ProcessResult r = Ini({"codes", "show", path_});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("\"20000-01\" is not a product code"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ends every run"), std::string::npos) << r.err;
}

// A line that the program's 200/400-byte line reads would cut, at or before
// the PRODUCT_CODES pair, is named, never taken for the built-in codes; a
// cut line behind the pair, or in a file without the key, hides nothing of
// it.  `codes show` says the same as the program.
TEST_F(ProductCodesFile, ALineTheReadsCutIsNamed) {
  const std::string login = Pair(1, "LOGIN", Hex("sa"));
  const std::string codes = Pair(2, "PRODUCT_CODES", Hex("2000-001,2000-002"));
  // "2;NOTE;" plus 400 hex characters makes the 407-character line that the second case names.
  const std::string long_hex(400, '0');  // a line 2 of 407 characters
  struct Case {
    const char* name;
    std::string text;
    size_t line, chars, limit;  // line 0: the codes are read
  };
  const Case cases[] = {
      {"25 codes", login + Pair(2, "PRODUCT_CODES", Hex(Codes(25))), 4, 480, 398},
      {"long pair before", login + Pair(2, "NOTE", long_hex) + codes, 4, 407, 398},
      {"long line 1 before", std::string(199, 'g') + "\n1;G;" + Hex("x") + "\n" + codes, 1, 199, 198},
      {"long line 1 of the pair",
       login + "2;" + std::string(197, 'g') + "\r\n2;PRODUCT_CODES;" + Hex("2000-001") + "\r\n", 3,
       199, 198},
      {"longest lines read whole",
       std::string(198, 'g') + "\n1;G;" + std::string(394, '0') + "\r\n" + codes, 0, 0, 0},
      {"long pair behind", login + codes + Pair(3, "NOTE", long_hex), 0, 0, 0},
      {"no key", login + Pair(2, "NOTE", long_hex), 0, 0, 0},
  };
  for (const Case& c : cases) {
    site_.WriteFile("Files/Quorivant.Ini", c.text);
    kelvara::ProductCodeSetting s = Read();
    ProcessResult show = Ini({"codes", "show", path_});
    EXPECT_EQ(s.long_line.number, c.line) << c.name;
    // No cut line before the key. The codes are then the configured pair or, if the text has no
    // key, the defaults, and show prints the same.
    if (c.line == 0) {
      EXPECT_EQ(s.error, "") << c.name;
      const bool configured = c.text.find("PRODUCT_CODES") != std::string::npos;
      const ProductCodes expected =
          configured ? ProductCodes{"2000-001", "2000-002"} : kelvara::DefaultProductCodes();
      EXPECT_EQ(s.codes, expected) << c.name;
      EXPECT_EQ(show.exit_status, 0) << c.name << ": " << show.err;
      EXPECT_EQ(show.out, configured ? "2000-001,2000-002\n" : kDefaultsShown) << c.name;
      continue;
    }
    // A cut line fails the read: the German error gives the line, its length and the limit, and
    // the codes stay empty. show repeats the numbers in English and exits 2.
    EXPECT_EQ(s.error, "PRODUCT_CODES (Quorivant.Ini): Zeile " + std::to_string(c.line) + " hat " +
                           std::to_string(c.chars) + " Zeichen, gelesen werden hoechstens " +
                           std::to_string(c.limit))
        << c.name;
    EXPECT_TRUE(s.codes.empty()) << c.name;
    EXPECT_EQ(show.exit_status, 2) << c.name;
    EXPECT_EQ(show.out, "") << c.name;
    EXPECT_NE(show.err.find("line " + std::to_string(c.line) + " has " + std::to_string(c.chars) +
                            " characters; the program reads at most " + std::to_string(c.limit)),
              std::string::npos)
        << c.name << ": " << show.err;
    EXPECT_NE(show.err.find("ends every run"), std::string::npos) << show.err;
  }

  // The tool mends a cut value line: setting the codes anew, or a reset.
  for (const std::vector<std::string>& mend :
       {std::vector<std::string>{"codes", "set", path_, "2000-005"},
        std::vector<std::string>{"codes", "reset", path_}}) {
    site_.WriteFile("Files/Quorivant.Ini", cases[0].text);
    ProcessResult r = Ini(mend);
    EXPECT_EQ(r.exit_status, 0) << mend[1] << ": " << r.err;
    EXPECT_EQ(Read().error, "") << mend[1];
    EXPECT_EQ(Ini({"codes", "show", path_}).out,
              mend[1] == "set" ? std::string("2000-005\n") : std::string(kDefaultsShown));
    EXPECT_EQ(Login(), "sa");
  }
}

}  // namespace
