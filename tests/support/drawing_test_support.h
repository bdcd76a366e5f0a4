// Shared pieces of the drawing tests: a fitted configuration set up by hand,
// an independent parallel-projection view of the sheet to compare the
// program against, and a fixture that transforms drawings in a private
// folder; the lines and small drawings, the files and the working folder, and
// the vectors come from the tests' support (tests/support).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dxf_sampling.h"
#include "dxf_texts.h"
#include "test_files.h"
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

// Files and the private working folder.
using test_files::ReadBytes;
using test_files::WorkingFolder;
using test_files::WriteBytes;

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

// The sheet view by the textbook formulas, with none of the program's steps:
// parallel projection along u onto the plane n.x = offset, then sheet
// coordinates in the plane basis whose y is the image of the Z axis and whose
// x is y x n, scaled by s. Depth is the distance from the plane through the
// origin perpendicular to u.
struct ParallelView {
  Point3 n, u, ex, ey;
  Real s;
};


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

// The paths of the project's DXF fixtures (tests/fixtures/dxf and its folders).
inline std::vector<std::string> FixtureDrawings() {
  std::vector<std::string> paths;
  const std::filesystem::path fixtures = std::filesystem::path(CLINAXIS_SOURCE_DIR) / "tests/fixtures/dxf";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
    if (entry.path().extension() == ".dxf") paths.push_back(entry.path().string());
  }
  return paths;
}

// The bytes of a drawing's entities section, from its ENTITIES line to the next ENDSEC line.
inline std::size_t EntitiesSectionBytes(const std::string& bytes) {
  const std::size_t start = bytes.find("\nENTITIES");
  if (start == std::string::npos) return 0;
  const std::size_t end = bytes.find("\nENDSEC", start);
  return (end == std::string::npos ? bytes.size() : end) - start;
}

}  // namespace drawing_test
