// The graphic window of a run without windows: counts the frames the surface presents and
// writes chosen ones as PNG files, every K-th frame into a directory and/or the frame of one
// scheduler step as a screenshot; it also hands every frame to a GIF recorder when there is one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "runtime/platform/gif_recorder.h"
#include "runtime/vm/host.h"

namespace zelk {

struct FrameCapture {
  std::string framesDirectory;  // empty: no frame files
  int64_t every = 1;            // frames 1, 1 + every, 1 + 2 * every, ... are written
  std::string screenshotPath;   // empty: no screenshot
  int64_t screenshotStep = 0;   // the scheduler step whose frame is the screenshot
};

class HeadlessWindow final : public IGraphicWindow {
 public:
  explicit HeadlessWindow(FrameCapture capture) : capture_(std::move(capture)) {}

  void Show() override { visible_ = true; }
  void Hide() override { visible_ = false; }
  void Present(const cScreen& screen) override;

  // The scheduler step about to run (1 for the first), for the screenshot.
  void SetStep(int64_t step) { step_ = step; }
  // The recorder that sees every presented frame (null: none); it picks the frames it writes.
  void SetGifRecorder(GifRecorder* gif) { gif_ = gif; }
  bool Visible() const { return visible_; }
  int64_t PresentedFrames() const { return presented_; }
  bool ScreenshotWritten() const { return screenshotWritten_; }
  // The first failure to write a file ("cannot write the frame PATH: REASON"); no file is
  // attempted after it. A file that fails is not left behind, partial or empty. Failed() may
  // be asked from another thread; Error() is set before Failed() turns true and never again.
  const std::string& Error() const { return error_; }
  bool Failed() const { return failed_.load(std::memory_order_acquire); }

  // "DIR/frame-000001.png" for frame 1.
  static std::string FramePath(const std::string& directory, int64_t frame);

 private:
  void Write(const cScreen& screen, const char* kind, const std::string& path);

  FrameCapture capture_;
  GifRecorder* gif_ = nullptr;
  bool visible_ = false;
  int64_t step_ = 0;
  int64_t presented_ = 0;
  bool screenshotWritten_ = false;
  std::string error_;
  std::atomic<bool> failed_{false};
};

}  // namespace zelk
