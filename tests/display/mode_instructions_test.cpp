// Instruction groups 8 and 14 on a job, and the composition of a frame.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/instructions.h"
#include "common/word.h"
#include "runtime/vm/job.h"
#include "runtime/vm/mode_instructions.h"
#include "runtime/vm/process.h"
#include "runtime/world/space.h"
#include "surface_fixture.h"
#include "tests/support/fake_host.h"

namespace zelk::test {
namespace {

// Keeps the last frame it was given, and whether it is shown.
class FrameWindow : public IGraphicWindow {
 public:
  void Show() override { shown = true; }
  void Hide() override { shown = false; }
  // Copies the whole bitmap, width * height * bits per pixel / 8 bytes, so later changes to the
  // surface do not alter the kept frame.
  void Present(const cScreen& screen) override {
    ++presents;
    frame.assign(screen.Bits(), screen.Bits() + screen.Width() * screen.Height() * screen.BitsPerPixel() / 8);
  }
  // Reads a 640-wide, four-bytes-per-pixel frame low byte first, so it only applies to 32-bit
  // surfaces; p[3] is widened before the 24-bit shift so a top byte of 128 or more does not
  // overflow an int.
  uint32_t FramePixel32(int x, int y) const {
    const uint8_t* p = &frame[static_cast<size_t>((y * 640 + x) * 4)];
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  bool shown = false;
  int presents = 0;
  std::vector<uint8_t> frame;
};

// 'B' draws one dot in the top-left corner of its cell.
std::shared_ptr<cGlyphSet> DotGlyphs() {
  // Every other code gets a blank mask, so only a 'B' marks pixels in a composed frame.
  std::array<cGlyphSet::Mask, cGlyphSet::kCodes> masks{};
  masks['B'][0] = 0x80;
  return std::make_shared<cGlyphSet>(masks);
}

// A job with one process (slot 0, 100 data words) over a world and a surface of one depth.
class ModeInstructionsTest : public ::testing::Test {
 protected:
  // Depth 32 unless a derived fixture asks otherwise; the world is given the screen, and a
  // one-word program creates the process in slot 0.
  explicit ModeInstructionsTest(int depth = 32) : screen(CreateSurface(depth, colours, &window, DotGlyphs())) {
    world->SetScreen(screen.get());
    Load({0});
  }

  void Load(const std::vector<int32_t>& program) {
    ASSERT_TRUE(job.LoadProgramWords(program, "").ok());
    // The process is created only once, so a later Load replaces the code but keeps slot 0 with
    // its registers and data memory.
    if (job.ProcessAt(0) == nullptr) {
      ASSERT_TRUE(job.CreateProcess(100, 0, nullptr, -1));
    }
  }

  cProcess& P() { return *job.ProcessAt(0); }

  // Executes one instruction word with PC just past it, as the interpreter does.
  int Execute(int32_t word, int32_t pc = 1) {
    const DecodedWord d = Decode(word);
    cProcess& p = P();
    p.group = d.group;
    p.type = d.type;
    p.Rb = d.rb;
    p.Ra = d.ra;
    p.imm16 = d.imm16;
    p.addr24 = d.addr24;
    p.PC = pc;
    // Group 8 goes to the mode group and any other group to the graphic-text group; the result is
    // 0 on success and an error number otherwise.
    return d.group == 8 ? ExecuteModeGroup(p) : ExecuteGraphicTextGroup(p);
  }
  int Run(Op op, uint16_t imm = 0, uint8_t ra = 0) { return Execute(Encode(static_cast<uint8_t>(op), 0, ra, imm)); }

  std::string Cells(int from, int count) { return std::string(job.GraphicText.data() + from, static_cast<size_t>(count)); }

  StillClock clock;
  NullMemo memo;
  cTextChannel text{memo};
  FrameWindow window;
  TColourTable colours;
  std::unique_ptr<cScreen> screen;
  std::unique_ptr<TSpaceH3D> world = std::make_unique<TSpaceH3D>(colours);
  // Members are built in declaration order: screen needs colours and window, world needs colours,
  // and job needs world and screen, so all of them are declared before the members that use them.
  cJob job{cRuntimeHost{&clock, &text, nullptr, nullptr, &window}, world.get(), screen.get()};
};

TEST_F(ModeInstructionsTest, TextIsCutAtTheEndOfTheGrid) {
  // The immediate 2 is the number of inline words after the instruction, which hold "HELLO" at
  // four characters per word, so PC moves from 1 to 3.
  std::vector<int32_t> program = {Encode(static_cast<uint8_t>(Op::GRSTR), 0, 0, 2)};
  for (int32_t w : PackText("HELLO")) program.push_back(w);
  Load(program);
  job.TextCursor = 1997;
  EXPECT_EQ(Execute(program[0]), 0);
  EXPECT_EQ(P().PC, 3);
  // The grid has cells 0..1999; from 1997 only three characters fit, and the cell past the grid
  // stays '\0'.
  EXPECT_EQ(Cells(1997, 3), "HEL");
  EXPECT_EQ(job.TextCursor, 2000);
  EXPECT_EQ(job.GraphicText[2000], '\0');
  job.TextVisible = false;
  // With the cursor at the end no cell is written, yet the text is still made visible.
  EXPECT_EQ(Run(Op::GRCHR, 'x'), 0);
  EXPECT_EQ(job.TextCursor, 2000);
  EXPECT_TRUE(job.TextVisible);
}

TEST_F(ModeInstructionsTest, InlineTextPastTheProgramReadsAsZeros) {
  Load({Encode(static_cast<uint8_t>(Op::GRSTR), 0, 0, 40)});
  EXPECT_EQ(Execute(job.code->Word(0)), 0);
  // PC skips all 40 inline words even though the program is one word long; the missing words read
  // as zeros, giving an empty string.
  EXPECT_EQ(P().PC, 41);
  EXPECT_EQ(job.TextCursor, 0);
  EXPECT_TRUE(job.TextVisible);
}

TEST_F(ModeInstructionsTest, CharactersAndNumbers) {
  EXPECT_EQ(Run(Op::GRCHR, 0), 0);
  EXPECT_EQ(job.TextCursor, 0);
  EXPECT_TRUE(job.TextVisible);
  // Only the low byte 0x41, 'A', is stored.
  EXPECT_EQ(Run(Op::GRCHR, 0x141), 0);  // low byte only
  EXPECT_EQ(Run(Op::GRCHR, '\n'), 0);   // stored as it is
  EXPECT_EQ(Cells(0, 2), "A\n");

  struct Case {
    int32_t value;
    const char* text;
  };
  const Case cases[] = {{-42, "-42"}, {0, "0"}, {7, "7"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
  for (const Case& c : cases) {
    job.TextCursor = 100;
    P().registers[R3] = c.value;
    EXPECT_EQ(Run(Op::GRNUM, 0, R3), 0);
    const std::string want = c.text;
    EXPECT_EQ(Cells(100, static_cast<int>(want.size())), want);
    EXPECT_EQ(job.TextCursor, 100 + static_cast<int32_t>(want.size()));
  }
}

TEST_F(ModeInstructionsTest, DataMemoryTextStaysInsideDataMemory) {
  const std::vector<int32_t> hello = PackText("Hi there");
  std::copy(hello.begin(), hello.end(), P().dataMemory.get() + 10);
  P().registers[R1] = 10;
  EXPECT_EQ(Run(Op::GRSTM, 0, R1), 0);
  EXPECT_EQ(Cells(0, 8), "Hi there");
  EXPECT_EQ(job.TextCursor, 8);

  // Word 99 is the last of the 100 data words; its bytes are read low first, and reading stops at
  // the end of data memory without a terminator.
  P().dataMemory[99] = 0x44434241;  // "ABCD" and no terminator before the end of data memory
  P().registers[R1] = 99;
  EXPECT_EQ(Run(Op::GRSTM, 0, R1), 0);
  EXPECT_EQ(Cells(8, 4), "ABCD");
  EXPECT_EQ(job.TextCursor, 12);

  // Start words outside 0..99 write nothing but still make the text visible.
  for (int32_t start : {-1, 100, INT_MAX, INT_MIN}) {
    job.TextVisible = false;
    P().registers[R1] = start;
    EXPECT_EQ(Run(Op::GRSTM, 0, R1), 0);
    EXPECT_EQ(job.TextCursor, 12);
    EXPECT_TRUE(job.TextVisible);
  }
}

TEST_F(ModeInstructionsTest, CursorPositionAndClear) {
  // A position of 2000 is past the grid, and the cursor goes to 0.
  EXPECT_EQ(Run(Op::GRCSR, 2000), 0);
  EXPECT_EQ(job.TextCursor, 0);
  EXPECT_EQ(Run(Op::GRCSR, 1999), 0);
  EXPECT_EQ(Run(Op::GRCHR, 'Z'), 0);
  EXPECT_EQ(job.GraphicText[1999], 'Z');
  P().registers[R2] = 0x10000 + 40;  // register form: low 16 bits
  EXPECT_EQ(Run(Op::GRCSR, 0, R2), 0);
  EXPECT_EQ(job.TextCursor, 40);
  EXPECT_EQ(Run(Op::GRPOS, 0, R4), 0);
  EXPECT_EQ(P().registers[R4], 40);

  // Clearing writes spaces into all 2000 cells, puts the cursor at 0 and hides the text.
  EXPECT_EQ(Run(Op::GRCLR), 0);
  EXPECT_EQ(job.TextCursor, 0);
  EXPECT_FALSE(job.TextVisible);
  EXPECT_EQ(Cells(0, 2000), std::string(2000, ' '));
}

TEST_F(ModeInstructionsTest, TextColourNumbers) {
  // Numbers below 32 go through a table of colour indices, such as 3 to 49 and 0 to 10; numbers of
  // 32 and above are stored unchanged.
  const std::pair<uint16_t, int32_t> cases[] = {{3, 49}, {20, 222}, {100, 100}, {0, 10}, {15, 205},
                                                {16, 218}, {31, 233}, {32, 32}, {65535, 65535}};
  for (auto [number, index] : cases) {
    EXPECT_EQ(Run(Op::GRCOL, number), 0);
    EXPECT_EQ(job.TextColour, index) << number;
  }
}

TEST_F(ModeInstructionsTest, LinesAndTheirColours) {
  // GRLINE takes its slot from RB, its ends from RX, RY, RH and RP, and its colour number from RZ.
  cProcess& p = P();
  p.registers[RX] = 1;
  p.registers[RY] = 2;
  p.registers[RH] = 3;
  p.registers[RP] = 4;
  // Unlike GRCOL, numbers outside 0..31 are also mapped here: 300 gives 44 and -1 gives 253.
  const std::pair<int32_t, int> colours[] = {{-1, 253}, {3, 49}, {20, 222}, {15, 205}, {31, 233},
                                             {300, 44}, {INT_MIN, 10}, {-20, 6}};
  for (auto [number, index] : colours) {
    p.registers[RB] = 99;
    p.registers[RZ] = number;
    EXPECT_EQ(Run(Op::GRLINE), 0);
    const GraphicLine& line = job.GraphicLines[99];
    EXPECT_TRUE(line.Visible);
    EXPECT_EQ(line.Colour, index) << number;
    EXPECT_EQ((std::array{line.X1, line.Y1, line.X2, line.Y2}), (std::array{1, 2, 3, 4}));
  }
  const auto before = job.GraphicLines;
  // Slots outside 0..99 are ignored by GRLINE, and by GRLINC below, so no line's visibility
  // changes.
  for (int32_t k : {100, -1, INT_MIN}) {
    p.registers[RB] = k;
    EXPECT_EQ(Run(Op::GRLINE), 0);
  }
  EXPECT_EQ(Run(Op::GRLINC, 100), 0);
  for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(job.GraphicLines[k].Visible, before[k].Visible);
  EXPECT_EQ(Run(Op::GRLINC, 99), 0);
  EXPECT_FALSE(job.GraphicLines[99].Visible);
}

TEST_F(ModeInstructionsTest, UndefinedTypesAreErrors) {
  // Types without an instruction return the number of their group: 14 for the 0xe0 words and 8 for
  // the 0x80 words.
  for (int type : {10, 11, 12, 13, 14, 15}) EXPECT_EQ(Execute(Encode(static_cast<uint8_t>(0xe0 | type), 0, 0, 0)), 14);
  for (int type : {5, 6, 7, 10, 11, 12, 13, 14, 15})
    EXPECT_EQ(Execute(Encode(static_cast<uint8_t>(0x80 | type), 0, 0, 0)), 8) << type;
}

TEST_F(ModeInstructionsTest, GraphModeSelectsFilledPolygonsSoWireMustFollow) {
  // WIRE outside graphic mode leaves the surface mode alone; GRAPHM then sets mode 1, the filled
  // mode, regardless of the earlier WIRE.
  EXPECT_EQ(Run(Op::WIRE, 1), 0);
  EXPECT_EQ(Run(Op::GRAPHM), 0);
  EXPECT_EQ(screen->Mode(), 1);
  EXPECT_TRUE(job.graphicMode);
  EXPECT_TRUE(window.shown);
  EXPECT_EQ(Run(Op::WIRE, 1), 0);
  EXPECT_EQ(screen->Mode(), 2);
  EXPECT_EQ(Run(Op::WIRE, 0), 0);
  EXPECT_EQ(screen->Mode(), 1);
  EXPECT_EQ(Run(Op::TEXTM), 0);
  EXPECT_EQ(screen->Mode(), 0);
  EXPECT_FALSE(job.graphicMode);
  EXPECT_FALSE(window.shown);
}

TEST_F(ModeInstructionsTest, EmitNeedsAnObject) {
  // Without an attached object EMIT fails with 221 whatever its operand.
  EXPECT_EQ(Run(Op::EMIT, 1), 221);
  EXPECT_EQ(Run(Op::EMIT, 0), 221);
  const int32_t slot = world->NewObject(4, 2);
  ASSERT_GE(slot, 0);
  P().object = world->GetObject(slot);
  P().objectNumber = slot;
  EXPECT_EQ(Run(Op::EMIT, 1), 0);
  EXPECT_EQ(Run(Op::EMIT, 0), 0);
  EXPECT_EQ(Run(Op::ZOOM, 1), 0);
  EXPECT_EQ(Run(Op::PARALL, 3), 0);
}

class EightBitModeTest : public ModeInstructionsTest {
 protected:
  EightBitModeTest() : ModeInstructionsTest(8) {}
};

TEST_F(EightBitModeTest, BackgroundColourReachesThePalette) {
  // Background 0x00f becomes the colour (0, 0, 240) in table entry 235 and in screen palette entry
  // 245, and Clear paints with it.
  EXPECT_EQ(Run(Op::BCOLOR, 0x00f), 0);
  EXPECT_EQ(colours.Entry(235), (TRgb{0, 0, 240}));
  EXPECT_EQ(screen->PaletteEntry(245), (TRgb{0, 0, 240}));
  screen->Clear();
  EXPECT_EQ(screen->ColourOfPixel(screen->PixelAt(5, 5)), (TRgb{0, 0, 240}));
}

// The frame the window receives: the lines and the grid over the world's picture; afterwards
// the bitmap is cleared for the next frame.
TEST_F(ModeInstructionsTest, FramesShowLinesAndTextThenClear) {
  ASSERT_EQ(Run(Op::GRAPHM), 0);
  cProcess& p = P();
  p.registers[RB] = 0;
  p.registers[RX] = -100;
  p.registers[RY] = 100;
  p.registers[RH] = 1000;
  p.registers[RP] = 100;
  p.registers[RZ] = 20;
  ASSERT_EQ(Run(Op::GRLINE), 0);
  p.registers[RB] = 1;
  p.registers[RY] = p.registers[RP] = 200;
  ASSERT_EQ(Run(Op::GRLINE), 0);
  ASSERT_EQ(Run(Op::GRLINC, 1), 0);
  // Cell 1999 is the last in the grid, and the 'B' dot in it lands at frame pixel (632, 462).
  ASSERT_EQ(Run(Op::GRCSR, 1999), 0);
  ASSERT_EQ(Run(Op::GRCHR, 'B'), 0);
  ASSERT_EQ(Run(Op::GRCOL, 3), 0);

  ComposeFrame(job, 20);
  ASSERT_EQ(window.presents, 1);
  const uint32_t red = screen->PixelOfEntry(212), background = screen->PixelOfEntry(235);
  EXPECT_EQ(window.FramePixel32(0, 100), red);
  EXPECT_EQ(window.FramePixel32(639, 100), red);
  EXPECT_EQ(window.FramePixel32(320, 200), background) << "an invisible line is not drawn";
  EXPECT_EQ(window.FramePixel32(632, 462), screen->PixelOfEntry(39));
  // After presenting, the surface itself holds the background again, so lines and text exist only
  // in the frame the window received.
  EXPECT_EQ(screen->PixelAt(0, 100), background);
  EXPECT_EQ(screen->PixelAt(632, 462), background);

  // Clearing hides the grid, so the next frame has no dot.
  ASSERT_EQ(Run(Op::GRCLR), 0);
  ComposeFrame(job, 20);
  EXPECT_EQ(window.FramePixel32(632, 462), background);
}

class SteppingClock : public IClock {
 public:
  // Each reading moves time on by 20 ms and sleeping returns at once, so Step never waits.
  uint32_t NowMs() override { return now += 20; }
  void SleepMs(int32_t) override {}
  uint32_t now = 0;
};

// The scheduler runs the groups through the interpreter and composes a frame in graphic mode.
TEST(ModeInstructionsProgramTest, AStepInGraphicModeShowsTheGrid) {
  SteppingClock clock;
  NullMemo memo;
  cTextChannel text{memo};
  FrameWindow window;
  TColourTable colours;
  auto screen = CreateSurface(32, colours, &window, DotGlyphs());
  cJob job{cRuntimeHost{&clock, &text, nullptr, nullptr, &window}, nullptr, screen.get()};
  auto word = [](Op op, uint16_t imm = 0) { return Encode(static_cast<uint8_t>(op), 0, 0, imm); };
  ASSERT_TRUE(job.CreateProcess(100, 0, nullptr, -1));
  ASSERT_TRUE(job.LoadProgramWords({word(Op::GRAPHM), word(Op::GRCSR, 1999), word(Op::GRCHR, 'B'),
                                    word(Op::GRCOL, 3), word(Op::THROW), word(Op::DELPRC)},
                                   "")
                  .ok());
  EXPECT_EQ(job.Step(), 1);  // the new process is passed over
  EXPECT_EQ(window.presents, 0);
  EXPECT_EQ(job.Step(), 1);
  ASSERT_EQ(window.presents, 1);
  EXPECT_TRUE(window.shown);
  EXPECT_EQ(window.FramePixel32(632, 462), screen->PixelOfEntry(39));
  // The pixel beside the dot shows the background, so the glyph cell draws just its single marked
  // pixel.
  EXPECT_EQ(window.FramePixel32(631, 462), screen->PixelOfEntry(235));
  EXPECT_EQ(job.Step(), 0);
}

TEST(ModeInstructionsWithoutDisplayTest, MissingWorldAndSurfaceAreIgnored) {
  StillClock clock;
  NullMemo memo;
  cTextChannel text{memo};
  cJob job{cRuntimeHost{&clock, &text, nullptr, nullptr, nullptr}, nullptr, nullptr};
  ASSERT_TRUE(job.LoadProgramWords({0}, "").ok());
  ASSERT_TRUE(job.CreateProcess(100, 0, nullptr, -1));
  cProcess& p = *job.ProcessAt(0);
  // With no world, surface or window, each mode instruction still returns 0.
  for (Op op : {Op::GRAPHM, Op::BCOLOR, Op::ZOOM, Op::WIRE, Op::PARALL, Op::TEXTM}) {
    const DecodedWord d = Decode(Encode(static_cast<uint8_t>(op), 0, 0, 1));
    p.group = d.group;
    p.type = d.type;
    p.Ra = d.ra;
    p.imm16 = d.imm16;
    EXPECT_EQ(ExecuteModeGroup(p), 0);
  }
  job.TextVisible = true;
  job.GraphicLines[0].Visible = true;
  // Composing with visible text and a visible line must also return when nothing can be drawn.
  ComposeFrame(job, 20);
}

}  // namespace
}  // namespace zelk::test
