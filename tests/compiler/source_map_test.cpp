// The compiler's source map: every code line of the .zka text belongs to the statement (or
// method header) it was compiled from, with either code generator, and the assembler turns
// it into a map of code addresses.
#include <gtest/gtest.h>

#include "assembler/assembler.h"
#include "compile_helpers.h"

namespace zelk {
namespace {

using testing::SplitLines;

constexpr const char* kSource =
    "class main {\n"                                  // 1
    "  volatile int f, g;\n"                          // 2
    "  int Half(int n) {\n"                           // 3
    "    return n / 2;\n"                             // 4
    "  }\n"                                           // 5
    "  int INIT() {\n"                                // 6
    "    f = 10;\n"                                   // 7
    "    while (f > 0) {\n"                           // 8
    "      f = f -\n"                                 // 9
    "          Half(4);\n"                            // 10
    "    }\n"                                         // 11
    "    for (g = 0; g < 3; g = g + 1) { Number(g); }\n"  // 12
    "  }\n"                                           // 13
    "  int RUN() { delete(); }\n"                     // 14
    "  int EVENT() { }\n"                             // 15
    "}\n";

// The source line of the first .zka line that reads exactly `text`, -1 if none maps.
int LineOf(const CompileOutcome& outcome, const std::string& text) {
  // Assembly lines are keyed from 1, hence i + 1. In fact -1 means the line was found but has no
  // place, and -2 means no line reads text, so the two outcomes can be told apart.
  std::vector<std::string> lines = SplitLines(outcome.assembly);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != text) continue;
    const SourcePlace* place = outcome.lines.Find(static_cast<int32_t>(i + 1));
    return place != nullptr ? place->line : -1;
  }
  return -2;
}

TEST(SourceMap, CodeLinesBelongToTheirStatementsWithEitherGenerator) {
  for (bool optimize : {false, true}) {
    CompileOptions options;
    options.optimize = optimize;
    CompileOutcome outcome = CompileTextToText(kSource, {}, options);
    ASSERT_TRUE(outcome.ok()) << outcome.diagnostics;
    SCOPED_TRACE(optimize ? "-O" : "default");
    EXPECT_EQ(LineOf(outcome, "        CALL    main_Half:"), 9);  // a statement's first line
    EXPECT_EQ(LineOf(outcome, "        BRA     main_RUN:"), 14);
    EXPECT_EQ(LineOf(outcome, "        DELPRC  "), -1);  // the first is the process entry's
    EXPECT_EQ(LineOf(outcome, "main_Half:"), 3);
    // Every instruction inside a method has a place, in main and one of its methods.
    std::vector<std::string> lines = SplitLines(outcome.assembly);
    // Checking starts at main_INIT: and covers only lines beginning with eight spaces, so labels
    // and the code before INIT are skipped.
    bool inMethod = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == "main_INIT:") inMethod = true;
      if (!inMethod || lines[i].rfind("        ", 0) != 0) continue;
      const SourcePlace* place = outcome.lines.Find(static_cast<int32_t>(i + 1));
      ASSERT_NE(place, nullptr) << "line " << i + 1 << ": " << lines[i];
      EXPECT_EQ(place->file, "main.zl");
      EXPECT_EQ(place->owner, "main");
      EXPECT_TRUE(place->method == "INIT" || place->method == "RUN" || place->method == "EVENT") << place->method;
    }
    // The header and the process entry have none.
    EXPECT_EQ(outcome.lines.Find(5), nullptr);
  }
}

TEST(SourceMap, AssemblerMapsCodeAddresses) {
  CompileOutcome outcome = CompileTextToText(kSource);
  ASSERT_TRUE(outcome.ok());
  AsmOptions options;
  options.listing = true;
  AsmResult result = Assemble(outcome.assembly, "main.zka", options);
  ASSERT_TRUE(result.ok) << result.error.Format();
  // AddressMapOf rekeys the line map by code address using the listing. Every word a row emits
  // must carry the same place as the row's .zka line, or none when the row has none.
  SourceMap addresses = AddressMapOf(outcome.lines, result);
  EXPECT_EQ(addresses.KeyKind(), SourceMap::Keys::CodeAddresses);
  for (const AsmListingLine& row : result.listing) {
    if (row.words.empty()) continue;
    const SourcePlace* byLine = outcome.lines.Find(row.line);
    for (size_t w = 0; w < row.words.size(); ++w) {
      const SourcePlace* byAddress = addresses.Find(row.address + static_cast<int32_t>(w));
      ASSERT_EQ(byLine == nullptr, byAddress == nullptr) << row.source;
      if (byLine != nullptr) {
        EXPECT_EQ(*byLine, *byAddress) << row.source;
      }
    }
  }
  // The listing names each source line before its rows.
  std::string listing = FormatListing(result, &outcome.lines);
  EXPECT_NE(listing.find("; main.zl:9 in main.INIT\n"), std::string::npos) << listing;
  // Passing no map and passing nullptr give the same listing, and neither carries source
  // annotations.
  EXPECT_EQ(FormatListing(result), FormatListing(result, nullptr));
  EXPECT_EQ(FormatListing(result).find("; main.zl:"), std::string::npos);
}

TEST(SourceMap, TextFormRoundTripsAndRejectsDamage) {
  SourceMap map(SourceMap::Keys::CodeAddresses);
  map.Add(0, {});
  map.Add(4, {"dir with space/a.zl", 2, "Box", "INIT"});
  map.Add(9, {"dir with space/a.zl", 2, "Box", "INIT"});  // the same place: not repeated
  map.Add(12, {"lib.zl", 30, "Lib", "Twice"});
  std::string text = map.Format();
  EXPECT_EQ(text,
            "zelk-map 1 addresses\n0\t0\t.\t\n4\t2\tBox.INIT\tdir with space/a.zl\n12\t30\tLib.Twice\tlib.zl\n");
  std::optional<SourceMap> back = SourceMap::Parse(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Format(), text);
  EXPECT_EQ(back->Find(3), nullptr);
  // Find returns the place of the greatest key at or below the address. 11 falls to 4 because the
  // row at 9 was not kept, and 100000 falls to 12, the last row.
  ASSERT_NE(back->Find(11), nullptr);
  EXPECT_EQ(back->Find(11)->Describe(), "at dir with space/a.zl:2 in Box.INIT");
  EXPECT_EQ(back->Find(100000)->Describe(), "at lib.zl:30 in Lib.Twice");
  // In order, these are rejected: an empty text, a header without its line break, an unknown
  // version, a row missing the file, a non-numeric line, an owner and method without a dot, a
  // repeated key, and a last row without its line break.
  for (const char* damaged : {"", "zelk-map 1 addresses", "zelk-map 2 lines\n", "zelk-map 1 lines\n4\t2\tBox.INIT\n",
                              "zelk-map 1 lines\n4\tx\tBox.INIT\ta.zl\n", "zelk-map 1 lines\n4\t2\tBoxINIT\ta.zl\n",
                              "zelk-map 1 lines\n4\t2\tB.I\ta.zl\n4\t3\tB.I\ta.zl\n",
                              "zelk-map 1 lines\n4\t2\tB.I\ta.zl"}) {
    EXPECT_FALSE(SourceMap::Parse(damaged).has_value()) << damaged;
  }
}

// Faults that compiled but were rejected by the assembler: now compile errors with the report,
// and what the assembler takes still compiles and assembles.
TEST(AssemblerRejections, AreCompileErrors) {
  // Every class needs the three special methods, and each case gets a main class appended so it
  // compiles as a whole program.
  const std::string special = "int INIT() { } int RUN() { } int EVENT() { }\n";
  struct Case {
    std::string source;
    std::string message;  // empty: compiles and assembles
  };
  // The byte checks see constant arguments after folding: 7-90 becomes -83 and is refused, while
  // 255 passes. A negative first argument to Midi is accepted. A subclass redefining a parent's
  // method compiles, and so does a field sharing a method's name.
  const Case cases[] = {
      {"class Box {\n" + special + "int m() { }\nint m() { }\n}\n", "method m is defined twice in Box."},
      {"library L {\nint m() { }\nint m(int a) { }\n}\n", "method m is defined twice in L."},
      {"class Box {\nint INIT() { }\nint INIT() { }\nint RUN() { } int EVENT() { }\n}\n",
       "method INIT is defined twice in Box."},
      {"class A {\n" + special + "int m() { }\n}\nclass B extends A {\nint m() { }\n}\n", ""},
      {"class Box {\nvolatile int m;\n" + special + "}\n", ""},
      {"class Box {\nint INIT() { Midi(176, 7, 7-90); }\nint RUN() { } int EVENT() { }\n}\n",
       "value -83 does not fit a byte (0..255)."},
      {"class Box {\nint INIT() { Midi(176, 256, 0); }\nint RUN() { } int EVENT() { }\n}\n",
       "value 256 does not fit a byte (0..255)."},
      {"class Box {\nint INIT() { Note(0, -1, 10); }\nint RUN() { } int EVENT() { }\n}\n",
       "value -1 does not fit a byte (0..255)."},
      {"class Box {\nint INIT() { Note(0, 60, 300); }\nint RUN() { } int EVENT() { }\n}\n",
       "value 300 does not fit a byte (0..255)."},
      {"class Box {\nint INIT() { Midi(176, 255, 0); Note(0, 0, 255); Midi(-5, 0, 0); }\n"
       "int RUN() { } int EVENT() { }\n}\n", ""},
  };
  for (const Case& c : cases) {
    for (bool optimize : {false, true}) {
      CompileOptions options;
      options.optimize = optimize;
      CompileOutcome outcome = CompileTextToText(c.source + "class main {\n" + special + "}\n", {}, options);
      if (!c.message.empty()) {
        EXPECT_FALSE(outcome.ok()) << c.source;
        EXPECT_EQ(testing::ErrorMessage(outcome), c.message) << c.source;
        // A rejected case reports exactly six diagnostic lines, with either code generator.
        EXPECT_EQ(SplitLines(outcome.diagnostics).size(), 6u) << outcome.diagnostics;
        continue;
      }
      ASSERT_TRUE(outcome.ok()) << c.source << outcome.diagnostics;
      // Sources that compile must also assemble, so anything the assembler refuses has to surface
      // earlier as a compile error.
      AsmResult result = Assemble(outcome.assembly, "main.zka");
      EXPECT_TRUE(result.ok) << c.source << result.error.Format();
    }
  }
}

}  // namespace
}  // namespace zelk
