// Warnings and hints: which source gives which note, where it is placed, and how the notes
// stand beside the six-line report.
#include <gtest/gtest.h>

#include "compile_helpers.h"

namespace zelk {
namespace {

using testing::SplitLines;

// A class main holding `members` after an INIT method whose body is `body`; line 3 is the body.
std::string MainWith(const std::string& body, const std::string& members = "") {
  return "class main {\n  volatile int counter, total;\n  int INIT() {\n" + body +
         "\n  }\n  int RUN() { delete(); }\n  int EVENT() { }\n" + members + "}\n";
}

// One compile of `source`: the notes expected, in the order the compiler records them, and the
// expected value of outcome.ok().
struct NoteCase {
  std::string source;
  std::vector<std::string> notes;  // "warning LINE:COLUMN TEXT" or "hint LINE:COLUMN TEXT"
  bool compiles;
};

// Renders each note in the string form used by NoteCase::notes, so that a whole vector compares in
// one EXPECT_EQ. The file is left out here and checked on its own in the test.
std::vector<std::string> NotesOf(const CompileOutcome& outcome) {
  std::vector<std::string> notes;
  for (const DiagnosticNote& note : outcome.notes) {
    notes.push_back(std::string(note.kind == NoteKind::Warning ? "warning " : "hint ") + std::to_string(note.line) +
                    ":" + std::to_string(note.column) + " " + note.text);
  }
  return notes;
}

// A fixture parameterised over NoteCase; each INSTANTIATE_TEST_SUITE_P below feeds it one group of
// cases.
class Notes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(Notes, AreGivenWhereTheirFactsAre) {
  const NoteCase& c = GetParam();
  // Compiles with no imports, so every note must name main.zl.
  CompileOutcome outcome = CompileTextToText(c.source);
  // On failure, prints the source and the full diagnostics text.
  EXPECT_EQ(outcome.ok(), c.compiles) << c.source << outcome.diagnostics;
  EXPECT_EQ(NotesOf(outcome), c.notes) << c.source << outcome.diagnostics;
  for (const DiagnosticNote& note : outcome.notes) EXPECT_EQ(note.file, "main.zl");
}

// The shared tail of every warning for too few arguments.
const std::string kMissing = ", the missing ones count as 0";

// Too few arguments gives a warning, and the compile still succeeds. The place is the column of
// the call name: "    NewObject(3, 1); DefPoint" puts DefPoint at column 22, and the atan in "
// total = 1 + atan" is at column 17.
INSTANTIATE_TEST_SUITE_P(
    MissingAndExtraArguments, Notes,
    ::testing::Values(
        NoteCase{MainWith("    Note(0, 60);"),
                 {"warning 4:5 Note takes 3 arguments (channel, key, velocity); 2 given" + kMissing}, true},
        NoteCase{MainWith("    SetCommon(42);"),
                 {"warning 4:5 SetCommon takes 2 arguments (value, index); 1 given" + kMissing}, true},
        NoteCase{MainWith("    NewObject(3, 1); DefPoint(0, 0);"),
                 {"warning 4:22 DefPoint takes 3 arguments (x, y, z); 2 given" + kMissing}, true},
        NoteCase{MainWith("    total = 1 + atan(counter) +\n      not(1);"),
                 {"warning 4:17 atan takes 2 arguments (y, x); 1 given" + kMissing,
                  "warning 5:7 not takes 2 arguments (a, b); 1 given" + kMissing},
                 true},
        NoteCase{MainWith("    new(main);"), {"warning 4:5 new takes 2 arguments (Class, words); 1 given" + kMissing},
                 true},
        // A trailing comma ends the list; lists of corners or constants may be any length.
        NoteCase{MainWith("    Pause(100,); Note(0, 60, 100); Stop();"), {}, true},
        NoteCase{MainWith("    NewObject(3, 1); DefPlane(4, 0, 1, 2); CommonData(100, 60);"), {}, true},
        // More than it takes, or none where it needs one: the error report is followed by
        // what the call takes, placed at the call.
        NoteCase{MainWith("    Pause(100, 200);"), {"hint 4:5 Pause takes 1 argument (ms)"}, false},
        NoteCase{MainWith("    Stop(1);"), {"hint 4:5 Stop takes no arguments"}, false},
        NoteCase{MainWith("    Forward();"), {"hint 4:5 Forward takes 2 arguments (ms, amount)"}, false},
        NoteCase{MainWith("    Note();"), {"hint 4:5 Note takes 3 arguments (channel, key, velocity)"}, false},
        NoteCase{MainWith("    String();"), {"hint 4:5 String takes 1 argument (\"text\")"}, false},
        NoteCase{MainWith("    NewObject(3, 1); DefPlane(1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2);"),
                 {"hint 4:22 DefPlane takes at most 15 arguments (colour, c1, ..., c14)"}, false},
        // A warning given before the error stays; a wrong argument itself gets no hint.
        NoteCase{MainWith("    Note(0, 60);\n    String(1);"),
                 {"warning 4:5 Note takes 3 arguments (channel, key, velocity); 2 given" + kMissing}, false},
        NoteCase{MainWith("    Pause(100;"), {"hint 4:5 Pause takes 1 argument (ms)"}, false}));

// The hint sits at the misspelled token; in "    if (counter) { } esle" that token is at column
// 22. For a library member the column is that of the member, so Kapa in "    Number(Geo.Kapa)" is
// at 16, and the suggestion is written qualified as Geo.Kappa. In the no-hint group, totalX is one
// edit from both total and totalY, so no name is nearest.
INSTANTIATE_TEST_SUITE_P(
    DidYouMean, Notes,
    ::testing::Values(
        // Keywords, library calls and names in scope, near enough and the only one that near.
        NoteCase{MainWith("    whlie (counter < 3) { counter = counter + 1; }"), {"hint 4:5 did you mean while?"},
                 false},
        NoteCase{MainWith("    if (counter) { } esle { }"), {"hint 4:22 did you mean else?"}, false},
        NoteCase{MainWith("    Numbr(counter);"), {"hint 4:5 did you mean Number?"}, false},
        NoteCase{MainWith("    volatlie int step;"), {"hint 4:5 did you mean volatile?"}, false},
        NoteCase{MainWith("", "  volatlie int step;\n"), {"hint 8:3 did you mean volatile?"}, false},
        NoteCase{MainWith("    Number(countr);"), {"hint 4:12 did you mean counter?"}, false},
        NoteCase{MainWith("    number(total);"), {"hint 4:5 did you mean Number?"}, false},
        NoteCase{MainWith("    do { } whiel (1);"), {"hint 4:12 did you mean while?"}, false},
        NoteCase{"calss main {\n}\n", {"hint 1:1 did you mean class?"}, false},
        NoteCase{"library Shape { }\nclass Ball extends Shap {\n}\n", {"hint 2:20 did you mean Shape?"}, false},
        NoteCase{"library Geo { final int Kappa = 1; }\n" + MainWith("    Number(Geo.Kapa);"),
                 {"hint 5:16 did you mean Geo.Kappa?"}, false},
        NoteCase{"library Geo { final int Kappa = 1; }\nclass main {\n  final int K = Geo.Kapa;\n}\n",
                 {"hint 3:21 did you mean Geo.Kappa?"}, false},
        // No hint: short names, names far from every candidate, two equally near, a known
        // name in the wrong place, a library member near a name of the scope only.
        NoteCase{MainWith("    x = 1;"), {}, false}, NoteCase{MainWith("    Number(tot);"), {}, false},
        NoteCase{MainWith("    Number(wheel);"), {}, false}, NoteCase{MainWith("    Nothing = 2;"), {}, false},
        NoteCase{MainWith("    { final int totalY = 1; Number(totalX); }"), {}, false},
        NoteCase{MainWith("    Number(main);"), {}, false},
        NoteCase{"library Geo { final int Kappa = 1; }\n" + MainWith("    Number(Geo.countr);"), {}, false}));

// A declaration using a library call or a machine instruction name fails, with the hint at the
// declared name: in "  volatile int Light" that is column 16. A class or library says "class name"
// or "library name". The defined-later hints sit at the use, for example Ball at 4:9 in "
// new(Ball". A name never defined gets no hint, and neither does a method of a later class.
INSTANTIATE_TEST_SUITE_P(
    NamesTakenAndDefinedLater, Notes,
    ::testing::Values(
        NoteCase{MainWith("", "  int Down(int n) { }\n"),
                 {"hint 8:7 Down is the name of a library call; choose another name"}, false},
        NoteCase{MainWith("", "  volatile int Light;\n"),
                 {"hint 8:16 Light is the name of a library call; choose another name"}, false},
        NoteCase{MainWith("    volatile int Wait;"),
                 {"hint 4:18 Wait is the name of a library call; choose another name"}, false},
        NoteCase{MainWith("", "  int f(int Pause) { }\n"),
                 {"hint 8:13 Pause is the name of a library call; choose another name"}, false},
        NoteCase{MainWith("", "  int ADD() { }\n"),
                 {"hint 8:7 ADD is the name of a machine instruction; choose another name"}, false},
        NoteCase{"class Light {\n}\n", {"hint 1:7 Light is the name of a library call; choose another class name"},
                 false},
        NoteCase{"library Sound {\n}\n", {}, true},  // Sound is no library call
        NoteCase{"library Note {\n}\n", {"hint 1:9 Note is the name of a library call; choose another library name"},
                 false},
        // Used above its definition: a method further down its class, a class or library
        // further down the file; a method of a later class is not this class's.
        NoteCase{MainWith("    Helper(1);", "  int Helper(int n) { }\n"),
                 {"hint 4:5 method Helper is defined later in the class; move it above its first use"}, false},
        NoteCase{MainWith("    counter = Twice(2);", "  volatile int pad;\n  int Twice(int n) { return 2 * n; }\n"),
                 {"hint 4:15 method Twice is defined later in the class; move it above its first use"}, false},
        NoteCase{MainWith("    new(Ball, 100);") + "class Ball {\n  int INIT() { }\n}\n",
                 {"hint 4:9 class Ball is defined later in the file; move it above its first use"}, false},
        NoteCase{MainWith("    Number(Geo.K);") + "library Geo { final int K = 1; }\n",
                 {"hint 4:12 library Geo is defined later in the file; move it above its first use"}, false},
        NoteCase{"class Ball extends Shape {\n}\nclass Shape { }\n",
                 {"hint 1:20 class Shape is defined later in the file; move it above its first use"}, false},
        NoteCase{MainWith("    Helper(1);") + "class Other {\n  int Helper(int n) { }\n}\n", {}, false},
        NoteCase{MainWith("    new(Ball, 100);"), {}, false}));

INSTANTIATE_TEST_SUITE_P(
    UnclosedText, Notes,
    ::testing::Values(
        NoteCase{MainWith("    String(\"abc);"),
                 {"hint 4:12 the string that starts on line 4 of main.zl is not closed"}, false},
        NoteCase{MainWith("    counter = 'a;"),
                 {"hint 4:15 the character constant that starts on line 4 of main.zl is not closed"}, false},
        NoteCase{"class main {\n  /* no end\n  int INIT() { }\n}\n",
                 {"hint 2:3 the comment that starts on line 2 of main.zl is not closed"}, false},
        // "//" ends a line inside a string too, so this string is not closed.
        NoteCase{MainWith("    String(\"a//b\");"),
                 {"hint 4:12 the string that starts on line 4 of main.zl is not closed"}, false},
        NoteCase{MainWith("    String(\"a/*b\"); counter = 1;"), {}, true}));

// The report stays as it is: warnings written before it, hints after it, each a line.
TEST(NoteOrder, WarningsBeforeTheReportAndHintsAfterIt) {
  CompileOutcome outcome = CompileTextToText(MainWith("    Note(0, 60);\n    whlie (1) { }"));
  EXPECT_EQ(outcome.diagnostics,
            "main.zl:4: warning: Note takes 3 arguments (channel, key, velocity); 2 given, the missing ones count "
            "as 0\n"
            "\n"
            " File: main.zl\n"
            " Error: Unknown Identifier.(statement)\n"
            "   5:    whlie (1) { }\n"
            "             ^\n"
            "     Symbol :<whlie>\n"
            "did you mean while?\n");
}

TEST(NoteOrder, AWarningInAnImportNamesTheImport) {
  // The map gives each import path its text. The warning is given in the imported library, not at
  // the call in main.
  CompileOutcome outcome = CompileTextToText("import \"lib/sound.zl\";\n" + MainWith("    Lib.Beep();"),
                                             {{"lib/sound.zl", "library Lib {\n  int Beep() { Note(0, 60); }\n}\n"}});
  // A warning does not make the compile fail.
  ASSERT_TRUE(outcome.ok()) << outcome.diagnostics;
  EXPECT_EQ(outcome.diagnostics,
            "lib/sound.zl:2: warning: Note takes 3 arguments (channel, key, velocity); 2 given, the missing ones "
            "count as 0\n");
}

// In SixLines form, a warning gives file and line without a column, and a hint is only its text.
// In Gnu form, both give file:line:column, and a hint is labelled "note".
TEST(NoteFormat, SixLinesAndGnu) {
  DiagnosticNote warning{NoteKind::Warning, "a/b.zl", 12, 7, "Stringm takes 2 arguments"};
  DiagnosticNote hint{NoteKind::Hint, "a/b.zl", 3, 1, "did you mean while?"};
  EXPECT_EQ(FormatNote(warning, ReportFormat::SixLines), "a/b.zl:12: warning: Stringm takes 2 arguments\n");
  EXPECT_EQ(FormatNote(warning, ReportFormat::Gnu), "a/b.zl:12:7: warning: Stringm takes 2 arguments\n");
  EXPECT_EQ(FormatNote(hint, ReportFormat::SixLines), "did you mean while?\n");
  EXPECT_EQ(FormatNote(hint, ReportFormat::Gnu), "a/b.zl:3:1: note: did you mean while?\n");
}

// The cases pin these rules: an adjacent swap costs 1 ("ab" to "ba"); names equal apart from case
// cost 1 in total ("WHILE" to "while"); and an empty side costs the length of the other. "ca" to
// "abc" is expected to be 3, where letting a swapped pair be edited again would give 2.
TEST(Spelling, DistanceCountsEditsSwapsAndCaseSlips) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  };
  for (const Case& c : {Case{"while", "while", 0}, Case{"whlie", "while", 1}, Case{"esle", "else", 1},
                        Case{"Numbr", "Number", 1}, Case{"volatlie", "volatile", 1}, Case{"number", "Number", 1},
                        Case{"WHILE", "while", 1}, Case{"wheel", "while", 2}, Case{"", "abc", 3},
                        Case{"abc", "", 3}, Case{"ab", "ba", 1}, Case{"abcd", "badc", 2}, Case{"ca", "abc", 3},
                        Case{"kitten", "sitting", 3}}) {
    // Both orders are checked, because the distance must be symmetric.
    EXPECT_EQ(SpellingDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(SpellingDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}

// An empty result means no suggestion. The name must have at least 4 letters and must not already
// be among the candidates. The edit allowance depends on length: 1 edit is enough at 4 and 8
// letters, while 2 edits is too far at 7.
TEST(Spelling, NearestNameIsNearAndUnique) {
  const std::vector<std::string_view> names = {"while", "Number", "counter", "count", "volatile", "alpha1", "alpha2"};
  EXPECT_EQ(NearestName("whlie", names), "while");
  EXPECT_EQ(NearestName("volatlie", names), "volatile");
  EXPECT_EQ(NearestName("volatli", names), "");    // 2 edits for 7 letters: too far
  EXPECT_EQ(NearestName("volatiel", names), "volatile");
  EXPECT_EQ(NearestName("cuonter", names), "counter");
  EXPECT_EQ(NearestName("count", names), "");      // known
  EXPECT_EQ(NearestName("cont", names), "count");  // 1 edit for 4 letters
  EXPECT_EQ(NearestName("cnt", names), "");        // under 4 letters
  EXPECT_EQ(NearestName("alpha3", names), "");     // two at the same distance
  // gNumber and Number are each 1 away, but the slip of case wins.
  EXPECT_EQ(NearestName("number", {"gNumber", "Number"}), "Number");  // a slip of case first
  // Both candidates are slips of case, so they tie and there is no suggestion.
  EXPECT_EQ(NearestName("COUNT", {"count", "Count"}), "");
  // A candidate listed twice counts once, so it is not a tie with itself.
  EXPECT_EQ(NearestName("whlie", {"while", "while"}), "while");
  // With no candidates there is nothing to suggest.
  EXPECT_EQ(NearestName("whlie", {}), "");
}

}  // namespace
}  // namespace zelk
