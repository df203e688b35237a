// Records presented frames as an animated GIF that loops for ever. Each written frame lasts
// until the next written one by the clock (virtual time in a fixed-step run), the last one for
// one frame interval; delays are whole 1/100 s with the rounding carried, so they add up to the
// recorded time. A frame's colours form its own colour table: the surface's palette at 8 bits,
// the colours themselves when there are at most 256 of them, else a palette chosen by
// quantisation. Only the rectangle that changed since the previous frame is stored.
//
// The file is written beside its name and takes the name only once it is complete: a run that
// cannot finish it (a full disk) leaves no partial GIF, and an earlier file of the name stays.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "runtime/display/screen.h"
#include "runtime/vm/host.h"

struct GifFileType;

namespace zelk {

class GifRecorder {
 public:
  // How the file ended: complete under its name; not written because no frame was presented;
  // not written because a write failed.
  enum class End { kWritten, kNoFrame, kFailed };

  // Starts the file and writes its header; null with the reason in *error when it cannot.
  static std::unique_ptr<GifRecorder> Open(const std::string& path, IClock& clock, int64_t every, std::string* error);
  ~GifRecorder();

  // Called for every presented frame; frames 1, 1 + every, ... are written.
  void Present(const cScreen& screen);
  // Writes the last frame and the trailer and gives the file its name; later frames are
  // ignored. kFailed puts the reason in *error; the partial file is then removed.
  End Finish(std::string* error);

  int64_t WrittenFrames() const { return written_; }

 private:
  // A frame converted and waiting for its delay, known once the next frame (or the end) comes.
  struct Pending {
    bool valid = false;
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> palette;  // r, g, b triples
    std::vector<uint8_t> indices;  // width * height
    int64_t timeMs = 0;            // since the first written frame
  };

  GifRecorder(std::string path, IClock& clock, int64_t every);
  static int WriteBytes(GifFileType* gif, const unsigned char* bytes, int length);
  std::string WriteError(int code) const;
  void Convert(const cScreen& screen, int64_t timeMs);
  bool WritePending(int64_t untilMs);
  void Fail(const std::string& message);

  std::mutex mutex_;  // a watchdog thread may finish the file while a step presents a frame
  std::string path_;
  AtomicFile file_;
  GifFileType* gif_ = nullptr;
  int writeErrno_ = 0;  // the system's reason of the first write that failed
  IClock& clock_;
  int64_t every_;
  int64_t presented_ = 0;
  int64_t written_ = 0;
  bool started_ = false;
  uint32_t firstMs_ = 0;          // clock reading of the first written frame
  int64_t lastPresentMs_ = -1;    // of the latest presented frame, since firstMs_
  int64_t frameIntervalMs_ = 0;   // between the latest two presented frames
  int64_t writtenCs_ = 0;         // sum of the delays written so far
  std::vector<uint32_t> previous_;  // 0x00RRGGBB of the previous written frame
  int width_ = 0, height_ = 0;
  Pending pending_;
  bool finished_ = false;
  End end_ = End::kFailed;
  std::string error_;
};

}  // namespace zelk
