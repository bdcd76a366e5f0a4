// Drawing output: the sheet transform, the construction drawing
// "clinaxis.dxf" and the transformation of a user's DXF file.
//
// Conventions
// - Every number is Real; angles in radians. The drawing sheet is the plane
//   z = 0, with the projected Z axis along +y.
// - Records of the run state are read and written in place: the projection
//   model of the solver and the drawing records below.
// - DXF lines: group codes right-aligned in 3 characters, colour numbers in 6;
//   coordinates of "clinaxis.dxf" with width 16 and 11 decimals, of a
//   transformed file with width 7 and 6 decimals. Every line ends with CR LF.
// - Failures of the channels end the run (see console/text.h).
#pragma once

#include <string>

#include "console/text.h"
#include "geometry/geometry.h"
#include "solver/solver.h"

struct DrawingRecords {
  Matrix4 sheetMatrix;        // projection plane -> drawing sheet, fitted scale applied
  Real projectionLineAngle;   // projection direction against the projection plane
  Plane constructionPlane;    // the projection plane moved 10 along its normal
};

/// A rigid motion that carries every point of the plane onto z = 0.
void AlignPlane(const Plane& plane, Matrix4& alignment);

/// Writes alignment := the rotation by angle about the axis; true when the
/// probe point of the plane does not land on z = 0.
bool OrientationProbe(const Plane& plane, const Point3& axisPoint, const Point3& axisDirection, Real angle,
                      Matrix4& alignment);

/// Steps up to the projection line angle: normal point, projection plane,
/// alignment, direction point, far centre, projectionLineAngle.
void BeginSheetMatrix(ProjectionModel& model, DrawingRecords& drawing);

/// The remaining steps: images of the triad, the turn that puts Z' on +y, the scale.
void EndSheetMatrix(ProjectionModel& model, DrawingRecords& drawing);

/// BeginSheetMatrix followed by EndSheetMatrix.
void BuildSheetMatrix(ProjectionModel& model, DrawingRecords& drawing);

/// Group codes 10+offset, 20+offset, 30+offset with the coordinates of point.
void WritePointGroups(TextChannel& file, const Point3& point, int offset);

/// One LINE entity of 18 lines.
void WriteLineEntity(TextChannel& file, const Point3& start, const Point3& end, const std::string& layer,
                     int colour);

/// Writes "clinaxis.dxf" in the current folder and sets the construction plane.
void WriteConstructionDrawing(ProjectionModel& model, DrawingRecords& drawing, TextChannel& file);

/// Copies the DXF file inputName to outputName (standard output when empty),
/// every point group replaced by its sheet position and depth.
void TransformDxfFile(const std::string& inputName, const std::string& outputName, const ProjectionModel& model,
                      const DrawingRecords& drawing, TextChannel& input, TextChannel& output);
