// The choice among the exact configurations of a picture: the one nearest the
// start among those whose sheet shows the view itself, the plane seen from
// the side the projection comes from. The fit compares lengths only, so the
// sheet may show the entered picture or its mirror image; the side of the
// view is what keeps neighbouring pictures drawn alike, as the search draws
// them.
#include <cmath>

#include "view/view.h"

bool SheetShowsTheView(const ProjectionModel& model, const ProjectionParameters& parameters) {
  if (!(NormalAlongDirection(parameters) > 0.0L)) return false;
  ProjectionModel trial = model;
  trial.parameters = parameters;
  DrawingRecords drawing{};
  BuildSheetMatrix(trial, drawing);
  // The sheet is seen from +z: the plane must lie there with its normal up.
  const Point3 n{trial.projectionPlane.a, trial.projectionPlane.b, trial.projectionPlane.c};
  const Real(&m)[4][4] = drawing.sheetMatrix.m;
  return m[2][0] * n.x + m[2][1] * n.y + m[2][2] * n.z > 0.0L;
}

void MeasureSheetPicture(const ProjectionModel& model, const ProjectionParameters& parameters, Real& fromPicture,
                         Real& fromMirror) {
  ProjectionModel trial = model;
  trial.parameters = parameters;
  DrawingRecords drawing{};
  BuildSheetMatrix(trial, drawing);

  const TargetFigure& f = model.targetFigure;
  const Real target[4][2] = {{0.0L, 0.0L}, {f.xX, f.yX}, {f.xY, f.yY}, {f.xZ, f.yZ}};
  Point3 origin;
  TransformPoint(drawing.sheetMatrix, trial.imagePoints.point[1], origin);
  Real size = 0.0L;
  Real picture = 0.0L;
  Real mirror = 0.0L;
  for (std::int32_t k = 2; k <= 4; ++k) {
    Point3 sheet;
    TransformPoint(drawing.sheetMatrix, trial.imagePoints.point[k], sheet);
    const Real x = target[k - 1][0];
    const Real y = target[k - 1][1];
    size = std::fmax(size, Distance2D(0.0L, 0.0L, x, y));
    picture = std::fmax(picture, Distance2D(sheet.x - origin.x, sheet.y - origin.y, x, y));
    mirror = std::fmax(mirror, Distance2D(sheet.x - origin.x, sheet.y - origin.y, -x, y));
  }
  fromPicture = picture / size;
  fromMirror = mirror / size;
}

std::int32_t ChooseExactConfiguration(const ProjectionModel& model, const ProjectionParameters& start,
                                      const ExactConfigurations& exact) {
  std::int32_t chosen = 0;
  Real nearest = 0.0L;
  for (std::int32_t k = 1; k <= exact.count; ++k) {
    if (!SheetShowsTheView(model, exact.candidate[k])) continue;
    Real fromPicture;
    Real fromMirror;
    MeasureSheetPicture(model, exact.candidate[k], fromPicture, fromMirror);
    if (!(std::fmin(fromPicture, fromMirror) < kSheetPictureTolerance)) continue;
    const Real distance = ConfigurationDistance(start, exact.candidate[k]);
    if (chosen == 0 || distance < nearest) {
      chosen = k;
      nearest = distance;
    }
  }
  return chosen;
}
