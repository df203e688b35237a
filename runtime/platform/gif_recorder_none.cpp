// Builds without giflib and libimagequant (the cross builds): no animated GIF output.
#include "runtime/platform/gif_recorder.h"

namespace zelk {

std::unique_ptr<GifRecorder> GifRecorder::Open(const std::string& path, IClock& clock, int64_t every,
                                               std::string* error) {
  *error = "this build has no animated GIF output";
  return nullptr;
}

// Never constructed: Open makes none.
GifRecorder::~GifRecorder() = default;
void GifRecorder::Present(const cScreen& screen) {}
GifRecorder::End GifRecorder::Finish(std::string* error) { return End::kWritten; }

}  // namespace zelk
