// Shared pieces of the drawing tests: a fitted configuration set up by hand,
// a private working folder, file bytes, and an independent
// parallel-projection view of the sheet to compare the program against; the
// lines and small drawings come from the tests' support (dxf_texts.h).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/dxf_texts.h"
#include "text/text.h"
#include "drawing/drawing.h"
#include "geometry/geometry.h"
#include "solver/solver.h"

namespace drawing_test {

struct Configuration {
  Real p1, p2, p3, p4, p5;  // normal azimuth, normal zenith, direction azimuth, direction zenith, scale
};

inline constexpr Real kQuarterPi = kPi / 4.0L;
// The orthogonal configuration: projection along the normal (1/2, 1/2, sqrt 2/2), scale 0.8.
inline constexpr Configuration kOrthogonal{kQuarterPi, kQuarterPi, kQuarterPi, kQuarterPi, 0.8L};

// The run state as the search leaves it: the five parameters, the origin and
// the triad O, X, Y, Z; everything else zero.
inline std::unique_ptr<ProjectionModel> MakeModel(const Configuration& c) {
  auto model = std::make_unique<ProjectionModel>();
  Real* p = model->parameters.value;
  p[1] = c.p1;
  p[2] = c.p2;
  p[3] = c.p3;
  p[4] = c.p4;
  p[5] = c.p5;
  model->parameters.count = 5;
  model->spaceTriad.count = 4;
  model->spaceTriad.point[1] = {0.0L, 0.0L, 0.0L};
  model->spaceTriad.point[2] = {1.0L, 0.0L, 0.0L};
  model->spaceTriad.point[3] = {0.0L, 1.0L, 0.0L};
  model->spaceTriad.point[4] = {0.0L, 0.0L, 1.0L};
  return model;
}

inline std::unique_ptr<TextChannel> MakeChannel() { return std::make_unique<TextChannel>(); }

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The lines of a text and the text of lines, and small drawings.
using dxf_texts::Concat;
using dxf_texts::EntitiesDrawing;
using dxf_texts::EntitiesLines;
using dxf_texts::JoinCrLf;
using dxf_texts::JoinLf;
using dxf_texts::kEntitiesHead;
using dxf_texts::kEntitiesTail;
using dxf_texts::PointEntity;
using dxf_texts::SplitLines;

// Fixed-point text: blanks, an optional "-", digits, "." and exactly `decimals` digits.
inline bool IsFixedText(const std::string& text, std::size_t decimals) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  if (text[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits || i >= text.size() || text[i] != '.') return false;
  const std::size_t point = i++;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i == text.size() && i - point - 1 == decimals;
}

// A private working folder for the files a test makes; the test runs inside it.
class WorkingFolder {
 public:
  WorkingFolder() {
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/clinaxis_drawing_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = made == nullptr ? std::string() : std::string(made);
    std::filesystem::current_path(path_);
  }
  ~WorkingFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::string path_;
};

// The sheet view by the textbook formulas, with none of the program's steps:
// parallel projection along u onto the plane n.x = offset, then sheet
// coordinates in the plane basis whose y is the image of the Z axis and whose
// x is y x n, scaled by s. Depth is the distance from the plane through the
// origin perpendicular to u.
struct ParallelView {
  Point3 n, u, ex, ey;
  Real s;
};

inline Real Dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Point3 Cross(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Point3 Direction(Real azimuth, Real zenith) {
  return {std::sin(zenith) * std::cos(azimuth), std::sin(zenith) * std::sin(azimuth), std::cos(zenith)};
}

inline ParallelView MakeParallelView(const Configuration& c) {
  ParallelView view;
  view.n = Direction(c.p1, c.p2);
  view.u = Direction(c.p3, c.p4);
  view.s = c.p5;
  const Real k = view.n.z / Dot(view.n, view.u);
  const Point3 zImage{-k * view.u.x, -k * view.u.y, 1.0L - k * view.u.z};
  const Real length = std::sqrt(Dot(zImage, zImage));
  view.ey = {zImage.x / length, zImage.y / length, zImage.z / length};
  view.ex = Cross(view.ey, view.n);
  return view;
}

struct SheetPoint {
  Real x, y, depth;
};

inline SheetPoint ViewOnSheet(const ParallelView& view, const Point3& p, Real planeOffset) {
  const Real t = (planeOffset - Dot(view.n, p)) / Dot(view.n, view.u);
  const Point3 q{p.x + t * view.u.x, p.y + t * view.u.y, p.z + t * view.u.z};
  return {view.s * Dot(q, view.ex), view.s * Dot(q, view.ey), std::fabs(Dot(p, view.u))};
}

// A fitted configuration with its sheet matrix and construction drawing, in a
// private folder, ready to transform drawings.
class TransformFixture : public testing::Test {
 protected:
  explicit TransformFixture(const Configuration& c) : model_(MakeModel(c)) {}

  void SetUp() override {
    BuildSheetMatrix(*model_, drawing_);
    auto file = MakeChannel();
    WriteConstructionDrawing(*model_, drawing_, *file);
  }

  void Run(const std::string& inputName, const std::string& outputName) {
    auto input = MakeChannel();
    auto output = MakeChannel();
    TransformDxfFile(inputName, outputName, *model_, drawing_, *input, *output, *work_);
  }

  WorkingFolder folder_;
  std::unique_ptr<ProjectionModel> model_;
  DrawingRecords drawing_{};
  std::unique_ptr<DxfTransformRecords> work_ = std::make_unique<DxfTransformRecords>();
};

}  // namespace drawing_test
