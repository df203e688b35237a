// icon_png: renders the app's SVG icon into a PNG of a given size, for the icon theme's sized
// folders (the scalable SVG is installed as it is).
//
//   icon_png ICON.svg SIZE OUT.png
//
// It reads the small part of SVG the icon is drawn with: the viewBox of <svg>, then <rect>
// (x, y, width, height, rx) and <polygon> (points) elements filled with "#rrggbb" colours,
// painted in document order. Each pixel averages 8x8 samples, so edges are smooth.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSamples = 8;       // samples per pixel along each axis
constexpr int kMaxSize = 1024;    // the largest icon the theme has folders for

struct Point {
  double x, y;
};

struct Shape {
  enum class Kind { kRect, kPolygon } kind;
  double x = 0, y = 0, width = 0, height = 0, radius = 0;  // a rectangle
  std::vector<Point> points;                               // a polygon
  uint8_t rgb[3] = {0, 0, 0};
};

std::map<std::string, std::string> Attributes(const std::string& text) {
  std::map<std::string, std::string> attributes;
  static const std::regex attribute(R"re(([A-Za-z:-]+)\s*=\s*"([^"]*)")re");
  for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it) {
    attributes[(*it)[1]] = (*it)[2];
  }
  return attributes;
}

std::vector<double> Numbers(const std::string& text) {
  std::string spaced = text;
  for (char& c : spaced) {
    if (c == ',') c = ' ';
  }
  std::istringstream in(spaced);
  std::vector<double> numbers;
  for (double n; in >> n;) numbers.push_back(n);
  return numbers;
}

double Number(const std::map<std::string, std::string>& attributes, const char* name) {
  auto it = attributes.find(name);
  return it == attributes.end() ? 0 : std::atof(it->second.c_str());
}

bool ParseColour(const std::string& text, uint8_t rgb[3]) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    std::string part = text.substr(1 + 2 * i, 2);
    rgb[i] = static_cast<uint8_t>(std::strtoul(part.c_str(), &end, 16));
    if (*end != '\0') return false;
  }
  return true;
}

// The shapes and the viewBox (x, y, width, height); an error text when the SVG is not of the
// supported kind.
std::string ParseSvg(const std::string& svg, std::vector<Shape>& shapes, double view[4]) {
  static const std::regex element(R"re(<(svg|rect|polygon)\b([^>]*)>)re");
  bool haveView = false;
  for (std::sregex_iterator it(svg.begin(), svg.end(), element), end; it != end; ++it) {
    const std::string name = (*it)[1];
    std::map<std::string, std::string> a = Attributes((*it)[2]);
    if (name == "svg") {
      std::vector<double> box = Numbers(a["viewBox"]);
      if (box.size() != 4 || box[2] <= 0 || box[3] <= 0) return "the <svg> element needs a viewBox";
      for (int i = 0; i < 4; ++i) view[i] = box[i];
      haveView = true;
      continue;
    }
    Shape shape;
    if (!ParseColour(a["fill"], shape.rgb)) return "a <" + name + "> without a #rrggbb fill";
    if (name == "rect") {
      shape.kind = Shape::Kind::kRect;
      shape.x = Number(a, "x");
      shape.y = Number(a, "y");
      shape.width = Number(a, "width");
      shape.height = Number(a, "height");
      shape.radius = Number(a, "rx");
    } else {
      shape.kind = Shape::Kind::kPolygon;
      std::vector<double> n = Numbers(a["points"]);
      if (n.size() < 6 || n.size() % 2 != 0) return "a <polygon> needs three points or more";
      for (size_t i = 0; i < n.size(); i += 2) shape.points.push_back({n[i], n[i + 1]});
    }
    shapes.push_back(shape);
  }
  if (!haveView) return "no <svg> element with a viewBox";
  if (shapes.empty()) return "no shape to draw";
  return {};
}

bool Inside(const Shape& s, Point p) {
  if (s.kind == Shape::Kind::kRect) {
    if (p.x < s.x || p.y < s.y || p.x >= s.x + s.width || p.y >= s.y + s.height) return false;
    // Rounded corners: outside the quarter circle of radius rx at each corner.
    double r = std::min(s.radius, std::min(s.width, s.height) / 2);
    double cx = std::clamp(p.x, s.x + r, s.x + s.width - r);
    double cy = std::clamp(p.y, s.y + r, s.y + s.height - r);
    return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= r * r;
  }
  // Even-odd rule: count the edges a ray to the right crosses.
  bool inside = false;
  for (size_t i = 0, j = s.points.size() - 1; i < s.points.size(); j = i++) {
    Point a = s.points[i], b = s.points[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
  }
  return inside;
}

// RGBA rows, straight (not premultiplied) alpha.
std::vector<uint8_t> Render(const std::vector<Shape>& shapes, const double view[4], int size) {
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double sum[3] = {0, 0, 0};
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Point p{view[0] + (px + (sx + 0.5) / kSamples) * view[2] / size,
                  view[1] + (py + (sy + 0.5) / kSamples) * view[3] / size};
          const Shape* top = nullptr;
          for (const Shape& s : shapes) {
            if (Inside(s, p)) top = &s;
          }
          if (top == nullptr) continue;
          ++covered;
          for (int c = 0; c < 3; ++c) sum[c] += top->rgb[c];
        }
      }
      uint8_t* out = &pixels[(static_cast<size_t>(py) * size + px) * 4];
      for (int c = 0; c < 3; ++c) out[c] = covered ? static_cast<uint8_t>(std::lround(sum[c] / covered)) : 0;
      out[3] = static_cast<uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  }
  return pixels;
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& pixels, int size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, &pixels[static_cast<size_t>(y) * size * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: icon_png ICON.svg SIZE OUT.png\n";
    return 2;
  }
  int size = std::atoi(argv[2]);
  if (size < 1 || size > kMaxSize) {
    std::cerr << "icon_png: the size must be 1 to " << kMaxSize << ", not " << argv[2] << "\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream svg;
  svg << in.rdbuf();
  if (!in) {
    std::cerr << "icon_png: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<Shape> shapes;
  double view[4];
  if (std::string problem = ParseSvg(svg.str(), shapes, view); !problem.empty()) {
    std::cerr << "icon_png: " << argv[1] << ": " << problem << "\n";
    return 1;
  }
  if (!WritePng(argv[3], Render(shapes, view, size), size)) {
    std::cerr << "icon_png: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
