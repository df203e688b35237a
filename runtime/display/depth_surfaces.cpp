#include "runtime/display/depth_surfaces.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "runtime/display/chain_walk.h"
#include "runtime/display/surfaces.h"

namespace zelk {

namespace {

// Stores value into count pixels from dst: single pixels up to a 4-byte boundary, then whole
// 32-bit words (four 8-bit or two 16-bit pixels each), then the remaining pixels.
template <typename Pixel>
void StorePixels(Pixel* dst, size_t count, Pixel value) {
  if constexpr (sizeof(Pixel) == 4) {
    std::fill_n(dst, count, value);
  } else {
    constexpr size_t kPerWord = 4 / sizeof(Pixel);
    uint32_t word = 0;
    for (size_t i = 0; i < kPerWord; ++i) word = (word << (8 * sizeof(Pixel))) | value;
    while (count > 0 && reinterpret_cast<uintptr_t>(dst) % 4 != 0) {
      *dst++ = value;
      --count;
    }
    for (; count >= kPerWord; count -= kPerWord, dst += kPerWord) std::memcpy(dst, &word, sizeof word);
    while (count > 0) {
      *dst++ = value;
      --count;
    }
  }
}

// StorePixels for a run of at most 16 pixels, in a few stores of 16, 8 or 4 bytes; the last one
// of each size ends at the run's end and may overlap the one before (the same bytes again).
template <typename Pixel>
inline void StoreRun(Pixel* dst, size_t count, Pixel value) {
  uint8_t* d = reinterpret_cast<uint8_t*>(dst);
  const size_t bytes = count * sizeof(Pixel);
  uint64_t word = value;
  for (size_t shift = 8 * sizeof(Pixel); shift < 64; shift *= 2) word |= word << shift;
  if (bytes >= 16) {
    const uint64_t pair[2] = {word, word};
    for (size_t i = 0; i + 16 < bytes; i += 16) std::memcpy(d + i, pair, 16);
    std::memcpy(d + bytes - 16, pair, 16);
  } else if (bytes >= 8) {
    std::memcpy(d, &word, 8);
    std::memcpy(d + bytes - 8, &word, 8);
  } else if (bytes >= 4) {
    const auto half = static_cast<uint32_t>(word);
    std::memcpy(d, &half, 4);
    std::memcpy(d + bytes - 4, &half, 4);
  } else {
    for (size_t i = 0; i < count; ++i) dst[i] = value;
  }
}

// The spans of small polygons wholly inside the bitmap, by shape. The walk depends only on the
// corners' positions relative to each other, so the spans it gives one polygon, moved, are those
// of every polygon of the same shape; a frame of many small polygons repeats few shapes. Each
// thread has its own table, filled by the walk itself on a miss, so what is drawn never depends
// on what the table holds.
class TShapeSpans {
 public:
  static constexpr int32_t kBox = 16;  // corners within a 16 x 16 box
  static constexpr int32_t kMaxCorners = 4;
  // A walk covers at most yMax - yMin + count rows (a flat or doubled-back edge takes one more).
  static constexpr int32_t kMaxRows = kBox + kMaxCorners;

  struct Row {
    uint8_t dy, dx, length;  // row yMin + dy, pixels xMin + dx onwards
  };
  struct Entry {
    uint64_t key = 0;  // 0: empty
    int32_t rows = 0;
    Row row[kMaxRows];
  };

  // Whether the polygon's shape is small enough to be kept.
  static bool Small(int32_t count, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    return count >= 1 && count <= kMaxCorners && xMax - xMin < kBox && yMax - yMin < kBox;
  }

  // The spans of a small polygon (corners inside the bitmap), relative to (xMin, yMin).
  static const Entry& Find(const TPoint* points, int32_t count, int32_t xMin, int32_t yMin) {
    uint64_t key = static_cast<uint64_t>(count);
    for (int32_t i = 0; i < count; ++i)
      key = (key << 8) | static_cast<uint64_t>((points[i].x - xMin) << 4 | (points[i].y - yMin));
    key |= uint64_t{1} << 63;
    thread_local std::unique_ptr<Entry[]> table;
    if (!table) table = std::make_unique<Entry[]>(kSlots);
    Entry& e = table[(key * 0x9e3779b97f4a7c15ull) >> (64 - kSlotBits)];
    if (e.key == key) return e;
    e.key = key;
    e.rows = 0;
    polygon_fill::ChainWalkT<int32_t>(points, count).Run(INT32_MAX, [&](int32_t y, int32_t sL, int32_t sR) {
      if (sL > sR) std::swap(sL, sR);
      if (sR > sL && e.rows < kMaxRows)
        e.row[e.rows++] = {static_cast<uint8_t>(y - yMin), static_cast<uint8_t>(sL - xMin),
                           static_cast<uint8_t>(sR - sL + 1)};
    });
    return e;
  }

 private:
  static constexpr int kSlotBits = 10;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
};

}  // namespace

template <typename Pixel>
cScrWinPixels<Pixel>::cScrWinPixels(TColourTable& colours, IGraphicWindow* window,
                                    std::shared_ptr<cGlyphSet> glyphs)
    : cScrWin95(colours, window, static_cast<int32_t>(8 * sizeof(Pixel)), std::move(glyphs)),
      pixels_(static_cast<size_t>(kWidth) * kHeight) {}

template <typename Pixel>
void cScrWinPixels<Pixel>::Present() {
  if (mode_ <= 0) return;
  ApplyPalette();
  if (window_ != nullptr) window_->Present(*this);
  Clear();
}

template <typename Pixel>
void cScrWinPixels<Pixel>::Clear() {
  const uint32_t background = PixelOfEntry(TColourTable::kBackground);
  const auto value = static_cast<uint32_t>(static_cast<Pixel>(background));
  int32_t top = 0, end = height_, left = 0, right = width_;
  if (cleanKnown_ && value == cleanPixel_) {
    top = std::max(dirtyTop_.load(std::memory_order_relaxed), 0);
    end = std::min(dirtyEnd_.load(std::memory_order_relaxed), height_);
    left = std::max(dirtyLeft_.load(std::memory_order_relaxed), 0);
    right = std::min(dirtyRight_.load(std::memory_order_relaxed), width_);
  }
  if (top < end && left < right) {
    if (left == 0 && right == width_) {
      FillRange(top * width_, (end - top) * width_, background);
    } else {
      for (int32_t y = top; y < end; ++y) FillRange(y * width_ + left, right - left, background);
    }
  }
  cleanPixel_ = value;
  cleanKnown_ = true;
  dirtyTop_.store(height_, std::memory_order_relaxed);
  dirtyEnd_.store(0, std::memory_order_relaxed);
  dirtyLeft_.store(width_, std::memory_order_relaxed);
  dirtyRight_.store(0, std::memory_order_relaxed);
}

namespace {

void LowerTo(std::atomic<int32_t>& a, int32_t v) {
  int32_t seen = a.load(std::memory_order_relaxed);
  while (v < seen && !a.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}

void RaiseTo(std::atomic<int32_t>& a, int32_t v) {
  int32_t seen = a.load(std::memory_order_relaxed);
  while (v > seen && !a.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}

}  // namespace

template <typename Pixel>
void cScrWinPixels<Pixel>::Touch(int64_t top, int64_t end, int64_t left, int64_t right) {
  const auto t = static_cast<int32_t>(std::clamp<int64_t>(top, 0, height_));
  const auto e = static_cast<int32_t>(std::clamp<int64_t>(end, 0, height_));
  const auto l = static_cast<int32_t>(std::clamp<int64_t>(left, 0, width_));
  const auto r = static_cast<int32_t>(std::clamp<int64_t>(right, 0, width_));
  if (t >= e || l >= r) return;
  LowerTo(dirtyTop_, t);
  RaiseTo(dirtyEnd_, e);
  LowerTo(dirtyLeft_, l);
  RaiseTo(dirtyRight_, r);
}

template <typename Pixel>
void cScrWinPixels<Pixel>::Fill(int32_t offset, int32_t count, uint32_t pixel) {
  const int64_t size = int64_t{width_} * height_;
  const int64_t first = std::clamp<int64_t>(offset, 0, size), last = std::clamp<int64_t>(int64_t{offset} + count, 0, size);
  if (last > first && width_ > 0) {
    const int64_t row = first / width_, lastRow = (last - 1) / width_;
    if (row == lastRow) {
      Touch(row, row + 1, first - row * width_, last - row * width_);
    } else {
      Touch(row, lastRow + 1);
    }
  }
  FillRange(offset, count, pixel);
}

template <typename Pixel>
void cScrWinPixels<Pixel>::FillRange(int32_t offset, int32_t count, uint32_t pixel) {
  const int64_t size = static_cast<int64_t>(pixels_.size());
  const int64_t first = std::clamp<int64_t>(offset, 0, size);
  const int64_t last = std::clamp<int64_t>(int64_t{offset} + count, 0, size);
  if (last <= first) return;
  const auto value = static_cast<Pixel>(pixel);
  uint8_t bytes[sizeof(Pixel)];
  std::memcpy(bytes, &value, sizeof value);
  if (std::all_of(bytes, bytes + sizeof value, [&](uint8_t b) { return b == bytes[0]; })) {
    // Every byte alike (the usual black background): the library's block store is faster.
    std::memset(pixels_.data() + first, bytes[0], static_cast<size_t>(last - first) * sizeof value);
    return;
  }
  StorePixels(pixels_.data() + first, static_cast<size_t>(last - first), value);
}

template <typename Pixel>
void cScrWinPixels<Pixel>::Span(int32_t x0, int32_t x1, int32_t y, uint32_t pixel) {
  if (x0 > x1) std::swap(x0, x1);
  if (y < 0 || y >= height_ || x0 < 0 || x1 >= width_ || x1 <= x0) return;
  Touch(y, int64_t{y} + 1, x0, int64_t{x1} + 1);
  StorePixels(pixels_.data() + static_cast<size_t>(y) * width_ + x0, static_cast<size_t>(x1 - x0 + 1),
              static_cast<Pixel>(pixel));
}

// Bresenham with both ends included. The address moves by one pixel along x and by one row
// (plus or minus the pitch) along y.
template <typename Pixel>
void cScrWinPixels<Pixel>::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) {
  auto inside = [this](int32_t x, int32_t y) { return x >= 0 && x < width_ && y >= 0 && y < height_; };
  if (!inside(x0, y0) || !inside(x1, y1)) return;
  Touch(std::min(y0, y1), int64_t{std::max(y0, y1)} + 1, std::min(x0, x1), int64_t{std::max(x0, x1)} + 1);
  const Pixel value = static_cast<Pixel>(pixel);
  const ptrdiff_t pitch = width_;
  if (x0 == x1) {
    Pixel* p = pixels_.data() + static_cast<ptrdiff_t>(std::min(y0, y1)) * pitch + x0;
    for (int32_t n = std::abs(y1 - y0) + 1; n > 0; --n, p += pitch) *p = value;
    return;
  }
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  Pixel* p = pixels_.data() + static_cast<ptrdiff_t>(y0) * pitch + x0;
  const int32_t dx = x1 - x0, dy = std::abs(y1 - y0);
  if (dy == 0) {
    StorePixels(p, static_cast<size_t>(dx + 1), value);
    return;
  }
  const ptrdiff_t rowStep = y1 > y0 ? pitch : -pitch;
  const int32_t a = std::min(dx, dy), b = std::max(dx, dy);
  // Along the major axis every pixel advances; along the minor one only when err >= 0.
  const ptrdiff_t majorStep = dy <= dx ? 1 : rowStep;
  const ptrdiff_t minorStep = dy <= dx ? rowStep : 1;
  int32_t err = 2 * a - b;
  for (int32_t n = b + 1; n > 0; --n) {
    *p = value;
    p += majorStep;
    if (err < 0) {
      err += 2 * a;
    } else {
      err += 2 * a - 2 * b;
      p += minorStep;
    }
  }
}

template <typename Pixel>
void cScrWinPixels<Pixel>::DrawPolygons(const TPoint* points, const TPolygonRef* list, int32_t n, int32_t yFirst,
                                        int32_t yEnd) {
  if (!DrawsRowBands()) {
    cScrWin95::DrawPolygons(points, list, n, yFirst, yEnd);
    return;
  }
  if (points == nullptr) return;
  const int32_t top = std::max(yFirst, 0), bottom = std::min(yEnd, height_);
  if (top >= bottom || n <= 0) return;
  // A frame's list is in depth order, so its corners are scattered over the corner buffer:
  // fetch a few polygons ahead while the current one is filled.
  constexpr int32_t kAhead = 8;
  TReach reach;
  for (int32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(points + list[i + kAhead].First);
    if (list[i].Count > 0)
      FillRows(points + list[i].First, list[i].Count, static_cast<Pixel>(list[i].Pixel), top, bottom, reach);
  }
  Touch(std::max(reach.top, top), std::min(reach.end, bottom), reach.left, reach.right);
}

// FillPolygon restricted to rows top .. bottom-1 (0 <= top < bottom <= Height), with Span's
// tests inlined. A polygon whose corners all lie in the bitmap needs only the row test: the
// chains never leave the corners' x range.
template <typename Pixel>
void cScrWinPixels<Pixel>::FillRows(const TPoint* points, int32_t count, Pixel pixel, int32_t top, int32_t bottom,
                                    TReach& reach) {
  int32_t xMin = points[0].x, xMax = points[0].x, yMin = points[0].y, yMax = points[0].y;
  for (int32_t i = 1; i < count; ++i) {
    xMin = std::min(xMin, points[i].x);
    xMax = std::max(xMax, points[i].x);
    yMin = std::min(yMin, points[i].y);
    yMax = std::max(yMax, points[i].y);
  }
  // The walk starts on row yMin and goes down. A proper polygon ends above row yMax; a flat or
  // doubled-back edge can take one row more, so no row below yMax + count is ever reached.
  if (yMin >= bottom || int64_t{yMax} + count < top) return;
  // Every span lies in the corners' x range and in rows yMin .. yMax + count (the test above).
  reach.left = std::min(reach.left, xMin);
  reach.right = std::max(reach.right, static_cast<int32_t>(std::min<int64_t>(int64_t{xMax} + 1, INT32_MAX)));
  reach.top = std::min(reach.top, yMin);
  reach.end = std::max(reach.end, static_cast<int32_t>(std::min<int64_t>(int64_t{yMax} + count + 1, INT32_MAX)));
  const bool inside = xMin >= 0 && xMax < width_ && yMin >= 0 && yMax < height_;
  if (!inside || !TShapeSpans::Small(count, xMin, xMax, yMin, yMax)) {
    WalkRows(points, count, pixel, top, bottom, inside);
    return;
  }
  Pixel* const bits = pixels_.data();
  const TShapeSpans::Entry& e = TShapeSpans::Find(points, count, xMin, yMin);
  for (int32_t r = 0; r < e.rows; ++r) {
    const int32_t y = yMin + e.row[r].dy;
    if (y >= top && y < bottom)
      StoreRun(bits + static_cast<ptrdiff_t>(y) * width_ + xMin + e.row[r].dx, e.row[r].length, pixel);
  }
}

// The walk of FillRows, kept out of line so that the small-polygon path stays short.
template <typename Pixel>
void cScrWinPixels<Pixel>::WalkRows(const TPoint* points, int32_t count, Pixel pixel, int32_t top, int32_t bottom,
                                    bool inside) {
  using namespace polygon_fill;
  Pixel* const bits = pixels_.data();
  const ptrdiff_t pitch = width_;
  if (inside) {
    // Corners inside the bitmap keep every value of the walk far inside 32 bits.
    ChainWalkT<int32_t>(points, count).Run(bottom, [&](int32_t y, int32_t sL, int32_t sR) {
      if (y < top) return;
      if (sL > sR) std::swap(sL, sR);
      if (sR > sL) StorePixels(bits + static_cast<ptrdiff_t>(y) * pitch + sL, static_cast<size_t>(sR - sL + 1), pixel);
    });
    return;
  }
  if (HasFarCorner(points, count)) return;
  ChainWalk(points, count).Run(bottom, [&](int64_t y, int64_t sL, int64_t sR) {
    if (y < top || sL < 0 || sR < 0 || sL >= width_ || sR >= width_) return;
    if (sL > sR) std::swap(sL, sR);
    if (sR > sL) StorePixels(bits + y * pitch + sL, static_cast<size_t>(sR - sL + 1), pixel);
  });
}

template <typename Pixel>
void cScrWinPixels<Pixel>::DrawLine(TPoint p1, TPoint p2, int32_t colourIndex) {
  ClampedLine(p1, p2, PixelOfIndex(colourIndex));
}

template <typename Pixel>
void cScrWinPixels<Pixel>::DrawText(int32_t yOffset, const char* text, int32_t colourIndex) {
  if (text == nullptr) return;
  const Pixel pixel = static_cast<Pixel>(PixelOfIndex(colourIndex));
  for (int32_t cell = 0; cell < kTextCells; ++cell) {
    const auto code = static_cast<uint8_t>(text[cell]);
    if (code == ' ') continue;
    const cGlyphSet::Mask* mask = glyphs_->Glyph(code);
    if (mask == nullptr) continue;
    const int32_t row = cell / kTextColumns, col = cell % kTextColumns;
    DrawGlyph(*mask, col * cGlyphSet::kCellWidth, int64_t{row} * cGlyphSet::kCellHeight + yOffset + 6, pixel);
  }
}

// The set bits of a cell mask with the cell's top-left corner at (x, y); transparent
// background; rows outside the bitmap are left out.
template <typename Pixel>
void cScrWinPixels<Pixel>::DrawGlyph(const cGlyphSet::Mask& mask, int32_t x, int64_t y, Pixel pixel) {
  Touch(y, y + cGlyphSet::kCellHeight, x, int64_t{x} + cGlyphSet::kCellWidth);
  for (int r = 0; r < cGlyphSet::kCellHeight; ++r) {
    const int64_t py = y + r;
    if (py < 0 || py >= height_ || mask[static_cast<size_t>(r)] == 0) continue;
    Pixel* rowStart = pixels_.data() + static_cast<ptrdiff_t>(py) * width_;
    for (int c = 0; c < cGlyphSet::kCellWidth; ++c) {
      if ((mask[static_cast<size_t>(r)] & (0x80 >> c)) != 0 && x + c >= 0 && x + c < width_) rowStart[x + c] = pixel;
    }
  }
}

template <typename Pixel>
uint32_t cScrWinPixels<Pixel>::PixelAt(int32_t x, int32_t y) const {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

template class cScrWinPixels<uint8_t>;
template class cScrWinPixels<uint16_t>;
template class cScrWinPixels<uint32_t>;

// --- 8 bits ----------------------------------------------------------------------------------

cScrWin08::cScrWin08(TColourTable& colours, IGraphicWindow* window, std::shared_ptr<cGlyphSet> glyphs)
    : cScrWinPixels<uint8_t>(colours, window, std::move(glyphs)) {
  RebuildPalette(0);
}

void cScrWin08::RebuildPalette(int32_t) {
  for (int32_t i = 0; i < kPaletteSize; ++i) palette_[static_cast<size_t>(i)] = PaletteColour(i, colours_);
}

// Entries outside the table show as palette index 0.
uint32_t cScrWin08::PixelOfEntry(int32_t entry) const {
  return entry >= 0 && entry < TColourTable::kEntries ? static_cast<uint32_t>(entry + kFirstTableIndex) : 0;
}

// --- 16 and 32 bits --------------------------------------------------------------------------

cScrWin16::cScrWin16(TColourTable& colours, IGraphicWindow* window, std::shared_ptr<cGlyphSet> glyphs)
    : cScrWinPixels<uint16_t>(colours, window, std::move(glyphs)) {}

TRgb cScrWin16::ColourOfPixel(uint32_t pixel) const {
  auto expand = [](uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
  return {expand((pixel >> 10) & 31), expand((pixel >> 5) & 31), expand(pixel & 31)};
}

cScrWin32::cScrWin32(TColourTable& colours, IGraphicWindow* window, std::shared_ptr<cGlyphSet> glyphs)
    : cScrWinPixels<uint32_t>(colours, window, std::move(glyphs)) {}

TRgb cScrWin32::ColourOfPixel(uint32_t pixel) const {
  return {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel)};
}

// --- creation --------------------------------------------------------------------------------

std::unique_ptr<cScreen> CreateSurface(int depth, TColourTable& colours, IGraphicWindow* window,
                                       std::shared_ptr<cGlyphSet> glyphs) {
  switch (depth) {
    case 8: return std::make_unique<cScrWin08>(colours, window, std::move(glyphs));
    case 16: return std::make_unique<cScrWin16>(colours, window, std::move(glyphs));
    case 32: return std::make_unique<cScrWin32>(colours, window, std::move(glyphs));
    default: return nullptr;
  }
}

std::unique_ptr<cScreen> CreateSurface(int depth, TColourTable& colours, IGraphicWindow* window) {
  return CreateSurface(depth, colours, window, nullptr);
}

}  // namespace zelk
