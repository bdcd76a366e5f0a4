// The construction drawing "clinaxis.dxf": the construction plane's traces of
// the axes and of the projection direction, with the lines that join them.
#include "view/view.h"

namespace {

// The lines every construction drawing begins with, up to its first
// entity's colour: they tell it from a drawing of the user's of the same name.
constexpr std::string_view kConstructionStart = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n  8\r\n2\r\n 62\r\n     0\r\n";

void WriteLine(TextChannel& file, std::string_view text) {
  WriteText(file, text);
  EndLine(file);
}

void WriteGroupCode(TextChannel& file, int code) {
  WriteInteger(file, code, 3);
  EndLine(file);
}

void WriteRealValue(TextChannel& file, Real value) {
  WriteFixed(file, value, 16, 11);
  EndLine(file);
}

}  // namespace

void WritePointGroups(TextChannel& file, const Point3& point, int offset) {
  WriteGroupCode(file, 10 + offset);
  WriteRealValue(file, point.x);
  WriteGroupCode(file, 20 + offset);
  WriteRealValue(file, point.y);
  WriteGroupCode(file, 30 + offset);
  WriteRealValue(file, point.z);
}

void WriteLineEntity(TextChannel& file, const Point3& start, const Point3& end, const std::string& layer,
                     int colour) {
  WriteLine(file, "  0");
  WriteLine(file, "LINE");
  WriteLine(file, "  8");
  WriteLine(file, layer);
  WriteLine(file, " 62");
  WriteInteger(file, colour, 6);
  EndLine(file);
  WritePointGroups(file, start, 0);
  WritePointGroups(file, end, 1);
}

void WriteConstructionDrawing(ProjectionModel& model, DrawingRecords& drawing, TextChannel& file) {
  CreateOwnFile("clinaxis.dxf", kConstructionStart, file);
  WriteLine(file, "  0");
  WriteLine(file, "SECTION");
  WriteLine(file, "  2");
  WriteLine(file, "ENTITIES");

  const Real* p = model.parameters.value;
  SphericalPoint(p[1], p[2], 10.0L, model.normalPoint);
  PlaneThroughPoint(model.origin, model.normalPoint, model.normalPoint, drawing.constructionPlane);

  // The traces of the three axes, on whichever side of the origin they fall.
  const Point3* triad = model.spaceTriad.point;
  Point3* trace = model.imagePoints.point;
  IntersectLinePlane(triad[1], triad[2], drawing.constructionPlane, trace[1]);
  IntersectLinePlane(triad[1], triad[3], drawing.constructionPlane, trace[2]);
  IntersectLinePlane(triad[1], triad[4], drawing.constructionPlane, trace[3]);

  WriteLineEntity(file, trace[1], trace[2], "2", 0);
  WriteLineEntity(file, trace[2], trace[3], "2", 0);
  WriteLineEntity(file, trace[1], trace[3], "2", 0);
  WriteLineEntity(file, triad[1], trace[1], "1", 1);
  WriteLineEntity(file, triad[1], trace[2], "1", 3);
  WriteLineEntity(file, triad[1], trace[3], "1", 4);
  WriteLineEntity(file, model.origin, model.normalPoint, "3", 6);

  // The trace of the projection direction replaces the direction point.
  IntersectLinePlane(triad[1], model.directionPoint, drawing.constructionPlane, model.directionPoint);
  const Point3& td = model.directionPoint;

  WriteLineEntity(file, model.origin, td, "1", 2);
  WriteLineEntity(file, trace[1], td, "4", 20);
  WriteLineEntity(file, trace[2], td, "4", 80);
  WriteLineEntity(file, trace[3], td, "4", 140);

  WriteLine(file, "  0");
  WriteLine(file, "ENDSEC");
  WriteLine(file, "  0");
  WriteLine(file, "EOF");
  CloseTextFile(file);
}
