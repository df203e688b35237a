/*
 * Each presented frame is counted, may be written as a numbered PNG frame file, as the screenshot,
 * or both, and is then passed to the GIF recorder. All file writes go through Write, which does
 * nothing once one write has failed.
 */
#include "runtime/platform/headless_window.h"

#include <cstdio>

#include "runtime/display/png_writer.h"

namespace zelk {

void HeadlessWindow::Present(const cScreen& screen) {
  ++presented_;
  // With every 3, frames 1, 4, 7 … are written; an every of 0 or less writes no frame files.
  bool everyKth = capture_.every > 0 && (presented_ - 1) % capture_.every == 0;
  if (!capture_.framesDirectory.empty() && everyKth) {
    Write(screen, "frame", FramePath(capture_.framesDirectory, presented_));
  }
  if (!capture_.screenshotPath.empty() && step_ == capture_.screenshotStep) {
    Write(screen, "screenshot", capture_.screenshotPath);
    screenshotWritten_ = !Failed();
  }
  if (gif_ != nullptr) gif_->Present(screen);
}

std::string HeadlessWindow::FramePath(const std::string& directory, int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
  return directory + "/" + name;
}

void HeadlessWindow::Write(const cScreen& screen, const char* kind, const std::string& path) {
  if (Failed()) return;
  std::string reason;
  if (WritePng(screen, path, &reason)) return;
  error_ = std::string("cannot write the ") + kind + " " + path + ": " + reason;
  failed_.store(true, std::memory_order_release);
}

}  // namespace zelk
