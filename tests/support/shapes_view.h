// The views the tests of the shapes pass run under, and their fixture: the
// fitted view prepared for the point procedure in a private folder, a drawing's
// bytes transformed under it, a point projected by the point procedure, and
// the summary for the user. Built on the drawing tests' configurations.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drawing_test_support.h"

namespace shapes_view {

using drawing_test::Configuration;

// An oblique configuration, a steep one and the orthogonal one.
inline constexpr Configuration kOblique{0.3L, 1.1L, 0.9L, 0.6L, 1.3L};
inline constexpr Configuration kSteep{2.2L, 0.4L, 1.9L, 0.2L, 0.7L};
inline constexpr Configuration kConfigurations[] = {drawing_test::kOrthogonal, kOblique, kSteep};

/// A fitted view: its run state, sheet matrix and construction drawing, and its point procedure.
struct PreparedView {
  std::unique_ptr<ProjectionModel> model;
  DrawingRecords drawing{};
  PointProjection projection{};
};

/// The view of a configuration, with the construction plane the construction
/// drawing sets; that drawing is written in the working folder.
inline std::unique_ptr<PreparedView> PrepareView(const Configuration& c, drawing_test::WorkingFolder&) {
  auto view = std::make_unique<PreparedView>();
  view->model = drawing_test::MakeModel(c);
  BuildSheetMatrix(*view->model, view->drawing);
  auto file = drawing_test::MakeChannel();
  WriteConstructionDrawing(*view->model, view->drawing, *file);
  PreparePointProjection(*view->model, view->drawing, view->projection);
  return view;
}

/// The sheet x and y of a 3-D point by the point procedure.
inline void Project(const PointProjection& projection, const Point3& p, Real& x, Real& y) {
  Real depth;
  ProjectDrawingPoint(projection, p, true, x, y, depth);
}

/// A view of each configuration in a private folder, ready to transform drawings.
class ShapesFixture : public testing::TestWithParam<Configuration> {
 public:
  void SetUp() override { view_ = PrepareView(GetParam(), folder_); }

  /// The bytes of a drawing transformed by rule, through in.dxf and out.dxf of the folder.
  std::string Transform(const std::string& bytes, DxfRule rule = DxfRule::Shapes) {
    drawing_test::WriteBytes("in.dxf", bytes);
    auto input = drawing_test::MakeChannel();
    auto output = drawing_test::MakeChannel();
    TransformDxfFile("in.dxf", "out.dxf", rule, *view_->model, view_->drawing, *input, *output, *work_);
    return drawing_test::ReadBytes("out.dxf");
  }

  /// The sheet x and y of a 3-D point by the view's point procedure.
  void Project(const Point3& p, Real& x, Real& y) const { shapes_view::Project(view_->projection, p, x, y); }

 protected:
  /// The summary of the last transformation, a line each.
  std::string Summary() const {
    std::string text;
    for (const std::string& line : DxfSummaryLines(*work_)) text += line + "\n";
    return text;
  }

  drawing_test::WorkingFolder folder_;
  std::unique_ptr<PreparedView> view_;
  std::unique_ptr<DxfTransformRecords> work_ = std::make_unique<DxfTransformRecords>();
};

}  // namespace shapes_view
