#include "runtime/platform/gif_recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <libimagequant.h>

namespace zelk {
namespace {

constexpr int kMaxDelayCs = 65535;  // the largest delay a frame can hold
constexpr uint32_t kNoColour = 0xFFFFFFFFu;  // never a 0x00RRGGBB value

std::string GifError(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF error " + std::to_string(code);
}

// The colours of a frame when there are at most 256 of them: an open-addressing table from
// 0x00RRGGBB to the colour's index.
class SmallPalette {
 public:
  SmallPalette() : keys_(kSlots, kNoColour), values_(kSlots, 0) {}

  // The colour's index, or -1 once a 257th colour is met.
  int IndexOf(uint32_t rgb) {
    if (rgb == lastColour_) return lastIndex_;
    size_t slot = (rgb * 2654435761u) >> 22 & (kSlots - 1);
    while (keys_[slot] != kNoColour && keys_[slot] != rgb) slot = (slot + 1) & (kSlots - 1);
    if (keys_[slot] == kNoColour) {
      if (colours_.size() == 256) return -1;
      keys_[slot] = rgb;
      values_[slot] = static_cast<uint8_t>(colours_.size());
      colours_.push_back(rgb);
    }
    lastColour_ = rgb;
    lastIndex_ = values_[slot];
    return lastIndex_;
  }
  const std::vector<uint32_t>& Colours() const { return colours_; }

 private:
  static constexpr size_t kSlots = 1024;
  std::vector<uint32_t> keys_;
  std::vector<uint8_t> values_;
  std::vector<uint32_t> colours_;
  uint32_t lastColour_ = kNoColour;
  int lastIndex_ = 0;
};

// Chooses at most 256 colours for an RGB image and maps its pixels to them (no dithering, which
// would make every frame differ from the last and grow the file).
bool Quantise(const std::vector<uint32_t>& rgb, int width, int height, std::vector<uint8_t>* palette,
              std::vector<uint8_t>* indices) {
  std::vector<uint8_t> rgba(rgb.size() * 4);
  for (size_t i = 0; i < rgb.size(); ++i) {
    rgba[4 * i] = static_cast<uint8_t>(rgb[i] >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(rgb[i] >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(rgb[i]);
    rgba[4 * i + 3] = 255;
  }
  liq_attr* attr = liq_attr_create();
  if (attr == nullptr) return false;
  liq_set_speed(attr, 6);
  liq_image* image = liq_image_create_rgba(attr, rgba.data(), width, height, 0);
  liq_result* result = nullptr;
  bool ok = image != nullptr && liq_image_quantize(image, attr, &result) == LIQ_OK;
  if (ok) {
    liq_set_dithering_level(result, 0.0f);
    indices->resize(rgb.size());
    ok = liq_write_remapped_image(result, image, indices->data(), indices->size()) == LIQ_OK;
  }
  if (ok) {
    const liq_palette* colours = liq_get_palette(result);
    palette->clear();
    for (unsigned i = 0; i < colours->count; ++i) {
      palette->insert(palette->end(), {colours->entries[i].r, colours->entries[i].g, colours->entries[i].b});
    }
  }
  if (result != nullptr) liq_result_destroy(result);
  if (image != nullptr) liq_image_destroy(image);
  liq_attr_destroy(attr);
  return ok;
}

}  // namespace

std::unique_ptr<GifRecorder> GifRecorder::Open(const std::string& path, IClock& clock, int64_t every,
                                               std::string* error) {
  std::unique_ptr<GifRecorder> recorder(new GifRecorder(path, clock, every));
  std::string reason;
  if (!recorder->file_.Open(path, &reason)) {
    *error = reason;
    return nullptr;
  }
  int code = 0;
  recorder->gif_ = EGifOpen(recorder.get(), WriteBytes, &code);
  if (recorder->gif_ == nullptr) {
    *error = GifError(code);
    return nullptr;
  }
  EGifSetGifVersion(recorder->gif_, true);
  // The surface is always the same size. The application extension makes viewers loop for ever.
  static const uint8_t kLoop[3] = {1, 0, 0};  // sub-block 1: loop count 0 (for ever)
  GifFileType* gif = recorder->gif_;
  bool ok = EGifPutScreenDesc(gif, cScreen::kWidth, cScreen::kHeight, 8, 0, nullptr) == GIF_OK &&
            EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
            EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
            EGifPutExtensionBlock(gif, 3, kLoop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  if (!ok) {
    *error = recorder->WriteError(gif->Error);
    return nullptr;
  }
  return recorder;
}

GifRecorder::GifRecorder(std::string path, IClock& clock, int64_t every)
    : path_(std::move(path)), clock_(clock), every_(std::max<int64_t>(every, 1)) {}

GifRecorder::~GifRecorder() {
  std::string ignored;
  Finish(&ignored);
}

int GifRecorder::WriteBytes(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* recorder = static_cast<GifRecorder*>(gif->UserData);
  size_t written = std::fwrite(bytes, 1, static_cast<size_t>(length), recorder->file_.Stream());
  if (written != static_cast<size_t>(length) && recorder->writeErrno_ == 0) recorder->writeErrno_ = errno != 0 ? errno : EIO;
  return static_cast<int>(written);
}

// The system's reason when a write failed, else giflib's.
std::string GifRecorder::WriteError(int code) const {
  return writeErrno_ != 0 ? std::strerror(writeErrno_) : GifError(code);
}

void GifRecorder::Fail(const std::string& message) {
  if (error_.empty()) error_ = message;
}

void GifRecorder::Present(const cScreen& screen) {
  std::lock_guard lock(mutex_);
  if (finished_ || !error_.empty()) return;
  uint32_t now = clock_.NowMs();
  if (!started_) {
    started_ = true;
    firstMs_ = now;
  }
  int64_t timeMs = static_cast<uint32_t>(now - firstMs_);
  if (lastPresentMs_ >= 0) frameIntervalMs_ = timeMs - lastPresentMs_;
  lastPresentMs_ = timeMs;
  if ((presented_++) % every_ != 0) return;
  Convert(screen, timeMs);
}

// Turns the frame into the part that changed since the previous written frame, with its colour
// table, and writes the frame before it now that its delay is known.
void GifRecorder::Convert(const cScreen& screen, int64_t timeMs) {
  const int width = std::min<int>(screen.Width(), cScreen::kWidth);
  const int height = std::min<int>(screen.Height(), cScreen::kHeight);
  std::vector<uint32_t> rgb(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      TRgb c = screen.ColourOfPixel(screen.PixelAt(x, y));
      rgb[static_cast<size_t>(y) * width + x] = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    }
  }
  // The bounding rectangle of the pixels that changed; the whole frame for the first one.
  int left = 0, top = 0, right = width - 1, bottom = height - 1;
  if (previous_.size() == rgb.size() && width == width_ && height == height_) {
    left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
      const uint32_t* now = &rgb[static_cast<size_t>(y) * width];
      const uint32_t* before = &previous_[static_cast<size_t>(y) * width];
      if (std::equal(now, now + width, before)) continue;
      top = std::min(top, y);
      bottom = y;
      int first = 0, last = width - 1;
      while (now[first] == before[first]) ++first;
      while (now[last] == before[last]) --last;
      left = std::min(left, first);
      right = std::max(right, last);
    }
    if (bottom < 0) return;  // unchanged: the frame before simply lasts longer
  }
  if (pending_.valid && !WritePending(timeMs)) return;
  width_ = width;
  height_ = height;

  Pending frame;
  frame.valid = true;
  frame.left = left;
  frame.top = top;
  frame.width = right - left + 1;
  frame.height = bottom - top + 1;
  frame.timeMs = timeMs;
  frame.indices.resize(static_cast<size_t>(frame.width) * frame.height);
  uint8_t* out = frame.indices.data();
  if (screen.BitsPerPixel() == 8) {  // the surface's own palette
    for (int i = 0; i < 256; ++i) {
      TRgb c = screen.PaletteEntry(i);
      frame.palette.insert(frame.palette.end(), {c.r, c.g, c.b});
    }
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) *out++ = static_cast<uint8_t>(screen.PixelAt(x, y));
    }
  } else {
    SmallPalette colours;
    bool fits = true;
    for (int y = top; y <= bottom && fits; ++y) {
      for (int x = left; x <= right; ++x) {
        int index = colours.IndexOf(rgb[static_cast<size_t>(y) * width + x]);
        if (index < 0) {
          fits = false;
          break;
        }
        *out++ = static_cast<uint8_t>(index);
      }
    }
    if (fits) {
      for (uint32_t c : colours.Colours()) {
        frame.palette.insert(frame.palette.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                                   static_cast<uint8_t>(c)});
      }
    } else {
      std::vector<uint32_t> part;
      part.reserve(frame.indices.size());
      for (int y = top; y <= bottom; ++y) {
        const uint32_t* row = &rgb[static_cast<size_t>(y) * width];
        part.insert(part.end(), row + left, row + right + 1);
      }
      if (!Quantise(part, frame.width, frame.height, &frame.palette, &frame.indices)) {
        return Fail("cannot choose the colours of a frame");
      }
    }
  }
  previous_ = std::move(rgb);
  pending_ = std::move(frame);
}

// Writes the pending frame, lasting until untilMs (since the first frame).
bool GifRecorder::WritePending(int64_t untilMs) {
  Pending& f = pending_;
  f.valid = false;
  int delay = static_cast<int>(std::clamp<int64_t>(untilMs / 10 - writtenCs_, 0, kMaxDelayCs));
  writtenCs_ += delay;

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  size_t length = EGifGCBToExtension(&control, extension);

  int colours = 2;  // a colour table holds a power of two entries, at least 2
  const int used = static_cast<int>(f.palette.size() / 3);
  while (colours < used) colours *= 2;
  std::vector<GifColorType> table(static_cast<size_t>(colours), GifColorType{0, 0, 0});
  for (int i = 0; i < used; ++i) table[i] = GifColorType{f.palette[3 * i], f.palette[3 * i + 1], f.palette[3 * i + 2]};
  ColorMapObject* map = GifMakeMapObject(colours, table.data());
  if (map == nullptr) {
    Fail("out of memory");
    return false;
  }
  bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
            EGifPutImageDesc(gif_, f.left, f.top, f.width, f.height, false, map) == GIF_OK &&
            EGifPutLine(gif_, f.indices.data(), static_cast<int>(f.indices.size())) == GIF_OK;
  GifFreeMapObject(map);
  if (!ok) {
    Fail(WriteError(gif_->Error));
    return false;
  }
  ++written_;
  f.indices = {};
  f.palette = {};
  return true;
}

GifRecorder::End GifRecorder::Finish(std::string* error) {
  std::lock_guard lock(mutex_);
  if (!finished_) {
    finished_ = true;
    // The last frame lasts one frame interval past the latest presented frame.
    if (pending_.valid && error_.empty()) WritePending(lastPresentMs_ + frameIntervalMs_);
    if (gif_ != nullptr) {
      int code = 0;
      if (EGifCloseFile(gif_, &code) != GIF_OK) Fail(WriteError(code));
      gif_ = nullptr;
    }
    std::string reason;
    if (written_ == 0 && error_.empty()) {
      end_ = End::kNoFrame;
    } else if (error_.empty() && file_.Commit(&reason)) {
      end_ = End::kWritten;
    } else {
      Fail(reason);
      end_ = End::kFailed;
    }
    file_.Abandon();  // after a commit: nothing left to remove
  }
  if (end_ == End::kFailed) *error = error_;
  return end_;
}

}  // namespace zelk
