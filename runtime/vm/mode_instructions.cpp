/*
 * Carries out the display-mode and graphic-text instructions and builds each graphic frame from
 * the state they leave behind. Each instruction decodes its operation from the process's group and
 * type fields and reads its operands through the process. It then either changes the job's text
 * grid, cursor, text colour and line table, or passes the setting on to the world and screen. A
 * missing world or screen makes that part a silent no-op. ComposeFrame reads the same job state
 * every frame: the world runs first, then visible lines and the text grid are drawn, then the
 * screen presents.
 */
#include "runtime/vm/mode_instructions.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/instructions.h"
#include "common/word.h"
#include "runtime/display/screen.h"
#include "runtime/vm/job.h"
#include "runtime/vm/process.h"
#include "runtime/vm/run_errors.h"
#include "runtime/world/space.h"

namespace zelk {

namespace {

// The group goes in the high nibble and the type in the low one; e.g. group 14, type 3 gives 0xE3.
Op OperationOf(const cProcess& p) { return static_cast<Op>((p.group & 15) << 4 | (p.type & 15)); }

// Copies text up to its first zero byte into the grid at the cursor, cut at the grid's end;
// the grid becomes visible even when nothing is copied.
void Append(cJob& job, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  // The clamp keeps the copy inside the grid: GRCSR checks only the upper bound before storing a
  // cursor. A cursor at kTextCells leaves no room.
  const int32_t cursor = std::clamp(job.TextCursor, 0, cJob::kTextCells);
  const auto room = static_cast<size_t>(cJob::kTextCells - cursor);
  // Example: cursor 1995 and the text "1234567" copy 5 characters and leave the cursor at 2000,
  // after which appends copy nothing.
  const size_t length = std::min(text.size(), room);
  std::copy_n(text.data(), length, job.GraphicText.begin() + cursor);
  job.TextCursor = cursor + static_cast<int32_t>(length);
  job.TextVisible = true;
}

// Colour numbers to palette indices: base colours to their brightest shade, 16 .. 31 to their
// fixed colour, larger numbers name palette indices directly.
int32_t PaletteIndexOfText(int32_t c) {
  if (c <= 15) return c * 13 + 10;
  if (c <= 31) return c + 202;
  return c;
}

// Same mapping as PaletteIndexOfText, but narrowed to a byte for GraphicLine::Colour, so larger
// numbers keep only their low 8 bits (300 gives 44).
uint8_t PaletteIndexOfLine(int32_t c) {
  if (c <= 15) return static_cast<uint8_t>(static_cast<uint32_t>(c) * 13u + 10u);
  if (c <= 31) return static_cast<uint8_t>(c + 202);
  return static_cast<uint8_t>(c);
}

// Words of text that can fill the whole grid.
constexpr int64_t kGridTextWords = cJob::kTextCells / 4 + 1;

// The imm16 words of inline text after the instruction; PC moves past all of them.
std::string InlineText(cProcess& p) {
  // The text lies in the code just after the instruction; advancing PC by imm16 stops those words
  // from being run as instructions.
  std::string text = p.CodeText(p.PC, p.imm16);
  p.PC += p.imm16;
  return text;
}

void SetLine(cProcess& p) {
  const int32_t k = p.registers[RB];
  // A line number outside 0 .. kLineCount-1 changes nothing and reports no error.
  if (k < 0 || k >= cJob::kLineCount) return;
  GraphicLine& line = p.job.GraphicLines[static_cast<size_t>(k)];
  line.X1 = p.registers[RX];
  line.Y1 = p.registers[RY];
  line.X2 = p.registers[RH];
  line.Y2 = p.registers[RP];
  line.Colour = PaletteIndexOfLine(p.registers[RZ]);
  // The coordinates are stored unchecked; setting a line always shows it, and only GRLINC hides
  // one.
  line.Visible = true;
}

void ClearGrid(cJob& job) {
  // Only the kTextCells cells are blanked; the array's extra last element is not written here.
  std::fill_n(job.GraphicText.begin(), cJob::kTextCells, ' ');
  job.TextVisible = false;
  job.TextCursor = 0;
}

void SetBackground(cJob& job, int32_t rgb12) {
  // The world's background and the screen's palette are updated separately, and each is skipped
  // when absent. The palette is rebuilt after the world has taken the new value.
  if (job.world != nullptr) job.world->SetBackground(rgb12);
  if (job.screen != nullptr) {
    job.screen->RebuildPalette(0);
    job.screen->ApplyPalette();
  }
}

}  // namespace

int ExecuteModeGroup(cProcess& p) {
  cJob& job = p.job;
  TSpaceH3D* world = job.world;
  const int32_t v = p.ValueV16();
  switch (OperationOf(p)) {
    case Op::GRAPHM: job.GraphMode(); return 0;
    case Op::TEXTM: job.TextMode(); return 0;
    case Op::BCOLOR: SetBackground(job, v); return 0;
    case Op::ZOOM:
      if (world != nullptr) world->SetZoom(v != 0);
      return 0;
    case Op::WIRE:
      // Any non-zero value selects screen mode 2, zero selects mode 1.
      if (job.screen != nullptr) job.screen->SetMode(v != 0 ? 2 : 1);
      return 0;
    case Op::EMIT:
      // EMIT needs an own object even without a world; with a world, a zero value clears the
      // emitter instead of setting it.
      if (p.object == nullptr) return kErrNoObject;
      if (world != nullptr) world->SetEmitter(v != 0 ? p.object : nullptr);
      return 0;
    case Op::PARALL:
      if (world != nullptr) world->SetParallel(v);
      return 0;
    default: return kErrModeType;
  }
}

int ExecuteGraphicTextGroup(cProcess& p) {
  cJob& job = p.job;
  switch (OperationOf(p)) {
    case Op::GRNUM: Append(job, std::to_string(p.registers[p.Ra & 15])); return 0;
    // The character is the low byte of imm16; a zero byte appends nothing but still makes the grid
    // visible.
    case Op::GRCHR: Append(job, std::string(1, static_cast<char>(p.imm16 & 0xff))); return 0;
    // Reads at most kGridTextWords words of data memory from the address held in the register;
    // Append then cuts at the first zero byte or the grid's end.
    case Op::GRSTM: Append(job, p.DataText(p.registers[p.Ra & 15], kGridTextWords)); return 0;
    case Op::GRSTR: Append(job, InlineText(p)); return 0;
    case Op::GRCOL: job.TextColour = PaletteIndexOfText(p.ValueV16()); return 0;
    case Op::GRCLR: ClearGrid(job); return 0;
    case Op::GRCSR:
      // A value of kTextCells or more leaves the cursor where it is.
      if (p.ValueV16() < cJob::kTextCells) job.TextCursor = p.ValueV16();
      return 0;
    case Op::GRPOS:
      // With Ra 0 nothing is written, so register 0 never receives the cursor.
      if (p.Ra != 0) p.registers[p.Ra & 15] = job.TextCursor;
      return 0;
    case Op::GRLINE: SetLine(p); return 0;
    case Op::GRLINC:
      // Only the Visible flag is cleared; the coordinates and colour stay until the next GRLINE.
      if (p.ValueV16() < cJob::kLineCount) job.GraphicLines[static_cast<size_t>(p.ValueV16())].Visible = false;
      return 0;
    default: return kErrGraphicTextType;
  }
}

void ComposeFrame(cJob& job, int32_t elapsedMs) {
  // The world frame runs even without a screen, so world motion goes on when nothing is drawn.
  if (job.world != nullptr) job.world->RunFrame(elapsedMs);
  cScreen* screen = job.screen;
  if (screen == nullptr) return;
  // Lines are drawn in table order, then the text grid, and Present comes last.
  for (const GraphicLine& line : job.GraphicLines) {
    if (line.Visible) screen->DrawLine({line.X1, line.Y1}, {line.X2, line.Y2}, line.Colour);
  }
  if (job.TextVisible) screen->DrawText(0, job.GraphicText.data(), job.TextColour);
  screen->Present();
}

}  // namespace zelk
