// Golden images: small scenes (scenes/*.zl) run by the built zelk-run with a fixed 20 ms step;
// the frame of a given step is compared pixel for pixel with expected/NAME.png. Text grid
// cells that hold graphic text are left out of the exact comparison (glyphs depend on the
// FreeType build) and are checked instead for pixels of the text colour.
//
// ZELK_UPDATE_GOLDEN=1 writes the rendered frames (and transcripts) as the new expected files.
// On a mismatch the rendered frame and a difference image are written under
// <build>/tests/golden/out/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/display/png_reader.h"
#include "runtime/display/png_writer.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The text grid: cell (row, col) covers x = col*8 .. col*8+7, y = row*19+6 .. row*19+24.
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 19;
constexpr int kGridTop = 6;

const fs::path kSceneDir = fs::path(ZELK_SOURCE_DIR) / "tests/golden/scenes";
const fs::path kExpectedDir = fs::path(ZELK_SOURCE_DIR) / "tests/golden/expected";
const fs::path kOutDir = fs::path(ZELK_BINARY_DIR) / "tests/golden/out";

bool Updating() {
  const char* v = std::getenv("ZELK_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

// ---- PNG files as RGB pixels ----

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row by row, top row first
  const Rgb& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes any PNG to 8-bit RGB (palette images through their palette); false with a message
// when the file cannot be read.
bool ReadPng(const fs::path& path, Image* image, std::string* error) {
  RgbImage png;
  if (!ReadPngFile(path.string(), &png, error)) return false;
  image->width = png.width;
  image->height = png.height;
  image->pixels.resize(static_cast<size_t>(image->width) * image->height);
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    image->pixels[i] = {png.rgb[3 * i], png.rgb[3 * i + 1], png.rgb[3 * i + 2]};
  }
  return true;
}

void WritePng(const fs::path& path, const Image& image) {
  std::vector<uint8_t> bytes;
  for (const Rgb& p : image.pixels) bytes.insert(bytes.end(), {p.r, p.g, p.b});
  std::string ignored;
  WriteFileBytes(path.string(), EncodeRgbPng(image.width, image.height, bytes), &ignored);
}

// ---- the scenes ----

// A run of text cells on one row of the grid: columns first .. last.
struct TextCells {
  int row, first, last;
};

struct Scene {
  const char* name;     // expected/NAME.png
  const char* program;  // scenes/PROGRAM
  int depth;
  int step;             // the frame presented in this scheduler step
  std::vector<TextCells> text;
  Rgb textColour;       // colour of the graphic text, for the check of the masked cells
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

bool InText(const Scene& scene, int x, int y) {
  for (const TextCells& t : scene.text) {
    if (y >= t.row * kCellHeight + kGridTop && y < (t.row + 1) * kCellHeight + kGridTop &&
        x >= t.first * kCellWidth && x < (t.last + 1) * kCellWidth) {
      return true;
    }
  }
  return false;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs zelk-run; returns its exit status. The real-time bound only keeps a hanging run from
// blocking the suite: every scene ends within a fraction of a second.
int RunZelk(const std::vector<std::string>& args, const fs::path& log) {
  std::string command = Quote(std::string(ZELK_TOOLS_DIR) + "/runtime/headless/zelk-run") + " --timeout 120";
  for (const std::string& a : args) command += " " + Quote(a);
  command += " > " + Quote(log.string()) + " 2>&1 < /dev/null";
  int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Renders the scene's frame into OUT/NAME.png and returns it.
Image Render(const Scene& scene) {
  fs::create_directories(kOutDir);
  fs::path shot = kOutDir / (std::string(scene.name) + ".png");
  fs::remove(shot);
  int status = RunZelk({"--fixed-step", "20", "--quiet", "--depth", std::to_string(scene.depth),
                        "--steps", std::to_string(scene.step), "--screenshot", shot.string(),
                        "--at", std::to_string(scene.step), (kSceneDir / scene.program).string()},
                       kOutDir / (std::string(scene.name) + ".log"));
  EXPECT_EQ(status, 3) << "zelk-run should be stopped by --steps; see "
                       << (kOutDir / (std::string(scene.name) + ".log"));
  Image image;
  std::string error;
  EXPECT_TRUE(ReadPng(shot, &image, &error)) << error;
  return image;
}

class Golden : public ::testing::TestWithParam<Scene> {};

TEST_P(Golden, FrameMatchesExpectedImage) {
  const Scene& scene = GetParam();
  Image actual = Render(scene);
  ASSERT_EQ(actual.width, kWidth);
  ASSERT_EQ(actual.height, kHeight);
  fs::path expectedPath = kExpectedDir / (std::string(scene.name) + ".png");
  if (Updating()) {
    fs::copy_file(kOutDir / (std::string(scene.name) + ".png"), expectedPath,
                  fs::copy_options::overwrite_existing);
    GTEST_SKIP() << "wrote " << expectedPath;
  }

  Image expected;
  std::string error;
  ASSERT_TRUE(ReadPng(expectedPath, &expected, &error)) << error;
  ASSERT_EQ(expected.width, kWidth);
  ASSERT_EQ(expected.height, kHeight);

  // Exact comparison outside the text cells; differing pixels are marked in a difference image.
  Image diff = actual;
  int differing = 0;
  int firstX = -1, firstY = -1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Rgb& d = diff.pixels[static_cast<size_t>(y) * kWidth + x];
      d = {static_cast<uint8_t>(d.r / 4), static_cast<uint8_t>(d.g / 4), static_cast<uint8_t>(d.b / 4)};
      if (InText(scene, x, y) || actual.At(x, y) == expected.At(x, y)) continue;
      if (differing++ == 0) firstX = x, firstY = y;
      d = {255, 0, 255};
    }
  }
  if (differing > 0) {
    WritePng(kOutDir / (std::string(scene.name) + ".diff.png"), diff);
    const Rgb& a = actual.At(firstX, firstY);
    const Rgb& e = expected.At(firstX, firstY);
    ADD_FAILURE() << differing << " pixels differ from " << expectedPath << "; first at (" << firstX
                  << ", " << firstY << "): expected " << int(e.r) << "," << int(e.g) << ","
                  << int(e.b) << ", got " << int(a.r) << "," << int(a.g) << "," << int(a.b)
                  << ". Rendered frame: " << (kOutDir / (std::string(scene.name) + ".png"))
                  << ", differences: " << (kOutDir / (std::string(scene.name) + ".diff.png"));
  }

  // The masked text must still be there: every run of cells shows pixels of the text colour.
  for (const TextCells& t : scene.text) {
    int inColour = 0;
    for (int y = t.row * kCellHeight + kGridTop; y < (t.row + 1) * kCellHeight + kGridTop && y < kHeight; ++y) {
      for (int x = t.first * kCellWidth; x < (t.last + 1) * kCellWidth; ++x) {
        if (actual.At(x, y) == scene.textColour) ++inColour;
      }
    }
    EXPECT_GE(inColour, 4 * (t.last - t.first + 1))
        << "too few text pixels in row " << t.row << ", columns " << t.first << ".." << t.last;
  }
}

// Colour 7 as text: shade 0 of white.
constexpr Rgb kWhite{255, 255, 255};

const Scene kScenes[] = {
    {"cube_8", "cube.zl", 8, 30, {}, {}},
    {"cube_16", "cube.zl", 16, 30, {}, {}},
    {"cube_32", "cube.zl", 32, 30, {}, {}},
    {"wire_32", "wire.zl", 32, 30, {}, {}},
    {"zoom_32", "zoom.zl", 32, 30, {}, {}},
    {"light_eye_8", "light_eye.zl", 8, 10, {}, {}},
    {"light_eye_32", "light_eye.zl", 32, 10, {}, {}},
    {"light_parallel_32", "light_parallel.zl", 32, 10, {}, {}},
    {"light_point_16", "light_point.zl", 16, 10, {}, {}},
    {"light_point_32", "light_point.zl", 32, 10, {}, {}},
    {"priority_32", "priority.zl", 32, 10, {}, {}},
    {"near_clip_32", "near_clip.zl", 32, 10, {}, {}},
    {"parent_scale_32", "parent_scale.zl", 32, 10, {}, {}},
    {"motion_32", "motion.zl", 32, 40, {}, {}},
    {"timed_32", "timed.zl", 32, 25, {}, {}},
    {"colours_8", "colours8.zl", 8, 10, {}, {}},
    {"overlay_8", "overlay.zl", 8, 30, {{2, 5, 8}, {22, 60, 64}}, kWhite},
    {"overlay_32", "overlay.zl", 32, 30, {{2, 5, 8}, {22, 60, 64}}, kWhite},
    {"shapes_solids_8", "shapes_solids.zl", 8, 10, {}, {}},
    {"shapes_solids_32", "shapes_solids.zl", 32, 10, {}, {}},
    {"shapes_balls_16", "shapes_balls.zl", 16, 10, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Scenes, Golden, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// Pairs of scenes that must render exactly the same frame.
struct SamePicture {
  const char* name;
  const char* program;
  const char* reference;
  int depth;
  int step;
};

void PrintTo(const SamePicture& pair, std::ostream* os) { *os << pair.name; }

class GoldenSame : public ::testing::TestWithParam<SamePicture> {};

TEST_P(GoldenSame, ScenesDrawTheSameFrame) {
  const SamePicture& pair = GetParam();
  std::string a = std::string(pair.name) + ".a", b = std::string(pair.name) + ".b";
  Image first = Render({a.c_str(), pair.program, pair.depth, pair.step, {}, {}});
  Image second = Render({b.c_str(), pair.reference, pair.depth, pair.step, {}, {}});
  ASSERT_EQ(first.pixels.size(), second.pixels.size());
  int differing = 0;
  for (size_t i = 0; i < first.pixels.size(); ++i) differing += first.pixels[i] == second.pixels[i] ? 0 : 1;
  EXPECT_EQ(differing, 0) << pair.program << " and " << pair.reference << " differ; frames in " << kOutDir;
}

const SamePicture kSamePictures[] = {
    // GraphMode selects filled polygons whatever Wire said before it.
    {"wire_before_graphmode", "wire_before.zl", "cube.zl", 32, 30},
    // On 8 bits shading depends on the viewing angle alone: the lights play no part.
    {"parallel_light_on_8_bits", "light_parallel.zl", "light_eye.zl", 8, 10},
    {"point_light_on_8_bits", "light_point.zl", "light_eye.zl", 8, 10},
};

INSTANTIATE_TEST_SUITE_P(Pairs, GoldenSame, ::testing::ValuesIn(kSamePictures),
                         [](const ::testing::TestParamInfo<SamePicture>& info) {
                           return std::string(info.param.name);
                         });

// Free motion: where the three movers stand at 500 ms and 1000 ms (the program stops itself).
// The expected numbers follow from the per-frame integration: 22 and 47 frames of 20 ms, the
// gravity mover feeling nothing in its first frame.
TEST(GoldenMotion, PositionsAfterFixedSteps) {
  fs::create_directories(kOutDir);
  fs::path transcript = kOutDir / "motion.txt";
  int status = RunZelk({"--fixed-step", "20", "--quiet", "--steps", "200", "--transcript", transcript.string(),
                        (kSceneDir / "motion.zl").string()},
                       kOutDir / "motion.log");
  EXPECT_EQ(status, 0);
  fs::path expectedPath = kExpectedDir / "motion.txt";
  if (Updating()) {
    fs::copy_file(transcript, expectedPath, fs::copy_options::overwrite_existing);
    GTEST_SKIP() << "wrote " << expectedPath;
  }
  EXPECT_EQ(ReadText(transcript), ReadText(expectedPath));
}

}  // namespace
}  // namespace zelk
