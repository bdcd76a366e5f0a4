// Reads an output of Clinaxis back with dxflib and checks what dxflib finds.
//
//   dxflib_reader construction CLINAXIS_DXF
//   dxflib_reader transformed INPUT_DXF OUTPUT_DXF
//   dxflib_reader shapes INPUT_DXF OUTPUT_DXF
//
// The construction drawing must hold the eleven LINEs on their layers with
// their colours, meeting at the origin and the traces; a transformed drawing
// must hold the entities of its input, type by type and in the same order,
// with their layers and colours; a drawing transformed with --shapes must hold
// the entities of its own file. Only the kinds that dxflib reports are
// counted (ATTDEF, DIMENSION, MESH, WIPEOUT and others it passes over). Every
// point that dxflib reports must carry the very numbers of the value lines in
// the file, found by a plain reading of its lines. Exit status 0 when all holds, 1 with the reasons otherwise, also
// when dxflib cannot open a file.
#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A point as dxflib reports it, with the group code of its x and which
// occurrence of that code in the entity it is.
struct ReadPoint {
  int code;
  int occurrence;
  double x, y, z;
  bool optional;  // compared only when the file has it (a text's alignment point)
};

struct ReadEntity {
  std::string type;
  std::string layer;
  int colour;
  std::vector<ReadPoint> points;
};

// dxflib hands entities to an interface object; this one keeps those of the
// entities section, in file order, and leaves out those of block definitions.
struct EntityCollector final : DL_CreationAdapter {
  std::vector<ReadEntity> entities;
  int openBlocks = 0;
  // dxflib hands an LWPOLYLINE over as a POLYLINE and its VERTEXes without a
  // SEQEND: the polyline read last until its SEQEND comes, or another entity.
  std::ptrdiff_t openPolyline = -1;

  // A polyline that another entity follows without a SEQEND was an
  // LWPOLYLINE: one entity whose vertices are its points, code 10 each.
  void EndLightweightPolyline() {
    if (openPolyline < 0) return;
    const std::size_t at = static_cast<std::size_t>(openPolyline);
    openPolyline = -1;
    ReadEntity& polyline = entities[at];
    polyline.type = "LWPOLYLINE";
    for (std::size_t i = at + 1; i < entities.size(); ++i) {
      const ReadPoint& p = entities[i].points.at(0);
      polyline.points.push_back({10, static_cast<int>(i - at - 1), p.x, p.y, p.z, false});
    }
    entities.resize(at + 1);
  }

  void Start(const char* type) {
    if (openBlocks > 0) return;
    if (std::string(type) != "VERTEX") EndLightweightPolyline();
    const DL_Attributes a = getAttributes();
    entities.push_back({type, a.getLayer(), a.getColor(), {}});
  }
  void Point(int code, double x, double y, double z, bool optional = false) {
    if (openBlocks > 0) return;
    ReadEntity& e = entities.back();
    int occurrence = 0;
    for (const ReadPoint& p : e.points) occurrence += p.code == code ? 1 : 0;
    // A hatch's first 10/20/30 group is its elevation point, which dxflib does not report.
    if (e.type == "HATCH" && code == 10) ++occurrence;
    e.points.push_back({code, occurrence, x, y, z, optional});
  }

  void addBlock(const DL_BlockData&) override { ++openBlocks; }
  void endBlock() override { --openBlocks; }
  void addLine(const DL_LineData& d) override {
    Start("LINE");
    Point(10, d.x1, d.y1, d.z1);
    Point(11, d.x2, d.y2, d.z2);
  }
  void addPoint(const DL_PointData& d) override {
    Start("POINT");
    Point(10, d.x, d.y, d.z);
  }
  void add3dFace(const DL_3dFaceData& d) override {
    Start("3DFACE");
    for (int i = 0; i < 4; ++i) Point(10 + i, d.x[i], d.y[i], d.z[i]);
  }
  void addText(const DL_TextData& d) override {
    Start("TEXT");
    Point(10, d.ipx, d.ipy, d.ipz);
    Point(11, d.apx, d.apy, d.apz, true);
  }
  void addAttribute(const DL_AttributeData& d) override {
    Start("ATTRIB");
    Point(10, d.ipx, d.ipy, d.ipz);
    Point(11, d.apx, d.apy, d.apz, true);
  }
  void addInsert(const DL_InsertData& d) override {
    Start("INSERT");
    Point(10, d.ipx, d.ipy, d.ipz);
  }
  void addCircle(const DL_CircleData& d) override {
    Start("CIRCLE");
    Point(10, d.cx, d.cy, d.cz);
  }
  void addArc(const DL_ArcData& d) override {
    Start("ARC");
    Point(10, d.cx, d.cy, d.cz);
  }
  void addPolyline(const DL_PolylineData&) override {
    Start("POLYLINE");
    if (openBlocks == 0) openPolyline = static_cast<std::ptrdiff_t>(entities.size()) - 1;
  }
  void addVertex(const DL_VertexData& d) override {
    Start("VERTEX");
    Point(10, d.x, d.y, d.z);
  }
  void endSequence() override {
    openPolyline = -1;
    Start("SEQEND");
  }
  void addHatch(const DL_HatchData&) override { Start("HATCH"); }
  // A boundary edge's points by their codes: a line's ends (10, 11), an arc's
  // centre (10), an ellipse's centre and axis (10, 11), a spline's control and
  // fit points (10, 11); a polyline boundary's vertices (10).
  void addHatchEdge(const DL_HatchEdgeData& d) override {
    switch (d.type) {
      case 0:
        for (const std::vector<double>& v : d.vertices) Point(10, v.at(0), v.at(1), 0.0);
        break;
      case 1:
        Point(10, d.x1, d.y1, 0.0);
        Point(11, d.x2, d.y2, 0.0);
        break;
      case 2:
        Point(10, d.cx, d.cy, 0.0);
        break;
      case 3:
        Point(10, d.cx, d.cy, 0.0);
        Point(11, d.mx, d.my, 0.0);
        break;
      case 4:
        for (const std::vector<double>& p : d.controlPoints) Point(10, p.at(0), p.at(1), 0.0);
        for (const std::vector<double>& p : d.fitPoints) Point(11, p.at(0), p.at(1), 0.0);
        break;
      default:
        std::fprintf(stderr, "hatch edge of type %d not read here\n", d.type);
        std::exit(1);
    }
  }
  void addEllipse(const DL_EllipseData& d) override {
    Start("ELLIPSE");
    Point(10, d.cx, d.cy, d.cz);
    Point(11, d.mx, d.my, d.mz);
  }
  void addSpline(const DL_SplineData&) override { Start("SPLINE"); }
  void addControlPoint(const DL_ControlPointData& d) override { Point(10, d.x, d.y, d.z); }
  void addFitPoint(const DL_FitPointData& d) override { Point(11, d.x, d.y, d.z); }
  void addMText(const DL_MTextData& d) override {
    Start("MTEXT");
    Point(10, d.ipx, d.ipy, d.ipz);
  }
  void addSolid(const DL_SolidData& d) override { Corners("SOLID", d); }
  void addTrace(const DL_TraceData& d) override { Corners("TRACE", d); }
  void Corners(const char* type, const DL_TraceData& d) {
    Start(type);
    for (int i = 0; i < 4; ++i) Point(10 + i, d.x[i], d.y[i], d.z[i]);
  }
  void addImage(const DL_ImageData& d) override {
    Start("IMAGE");
    Point(10, d.ipx, d.ipy, d.ipz);
    Point(11, d.ux, d.uy, d.uz);
    Point(12, d.vx, d.vy, d.vz);
  }
  void addLeader(const DL_LeaderData&) override { Start("LEADER"); }
  void addLeaderVertex(const DL_LeaderVertexData& d) override { Point(10, d.x, d.y, d.z); }
};

// The entity kinds the collector hands on; dxflib passes over others (ATTDEF,
// DIMENSION, MESH, WIPEOUT, ...), and so does the scan of the file.
const std::set<std::string> kReadKinds = {"LINE", "POINT", "3DFACE", "TEXT", "ATTRIB", "INSERT", "CIRCLE", "ARC",
                                          "POLYLINE", "VERTEX", "SEQEND", "LWPOLYLINE", "HATCH", "ELLIPSE",
                                          "SPLINE", "MTEXT", "SOLID", "TRACE", "IMAGE", "LEADER"};

// An entity of the entities section as the file's lines hold it.
struct ScannedEntity {
  std::string type;
  std::map<int, std::vector<double>> values;  // coordinate group code -> its values in order
  int flags = 0;                              // its group 70
};

std::vector<std::string> ReadLines(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A polyface mesh's face record (a VERTEX of flags 128 without 64) holds the
// numbers of the face's vertices, no point: dxflib passes over it.
void DropFaceRecord(std::vector<ScannedEntity>& entities) {
  if (!entities.empty() && entities.back().type == "VERTEX" && (entities.back().flags & 192) == 128) {
    entities.pop_back();
  }
}

// The pairs from the line "ENTITIES" to the pair 0/ENDSEC; group codes with or
// without leading blanks. False when the section is not a sequence of pairs.
bool ScanEntities(const std::vector<std::string>& lines, std::vector<ScannedEntity>& entities, std::string& why) {
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "ENTITIES") ++at;
  bool reading = false;  // in an entity of a kind that dxflib reports
  for (++at; at + 1 < lines.size(); at += 2) {
    char* end = nullptr;
    const long code = std::strtol(lines[at].c_str(), &end, 10);
    if (end == lines[at].c_str() || *end != '\0') {
      why = "line " + std::to_string(at + 1) + " is not a group code: '" + lines[at] + "'";
      return false;
    }
    const std::string& value = lines[at + 1];
    if (code == 0) {
      DropFaceRecord(entities);
      if (value == "ENDSEC") return true;
      reading = kReadKinds.count(value) > 0;
      if (reading) entities.push_back({value, {}});
    } else if (reading && code >= 10 && code <= 39 && !entities.empty()) {
      entities.back().values[static_cast<int>(code)].push_back(std::strtod(value.c_str(), nullptr));
    } else if (reading && code == 70 && !entities.empty()) {
      entities.back().flags = std::atoi(value.c_str());
    }
  }
  why = "the entities section has no ENDSEC";
  return false;
}

std::vector<ReadEntity> ReadWithDxflib(const std::string& path, std::vector<std::string>& failures) {
  EntityCollector collector;
  DL_Dxf dxf;
  if (!dxf.in(path, &collector)) failures.push_back(path + ": dxflib cannot open it");
  collector.EndLightweightPolyline();
  return collector.entities;
}

// Every reported point against the value lines of its codes c, c + 10, c + 20.
int ComparePoints(const std::string& path, std::size_t index, const ReadEntity& read, const ScannedEntity& scanned,
                  std::vector<std::string>& failures) {
  int compared = 0;
  for (const ReadPoint& p : read.points) {
    const double coordinates[3] = {p.x, p.y, p.z};
    const std::size_t k = static_cast<std::size_t>(p.occurrence);
    const auto xs = scanned.values.find(p.code);
    if (p.optional && (xs == scanned.values.end() || k >= xs->second.size())) continue;
    for (int axis = 0; axis < 3; ++axis) {
      const int code = p.code + 10 * axis;
      const auto found = scanned.values.find(code);
      const bool inFile = found != scanned.values.end() && k < found->second.size();
      if (axis == 2 && !inFile) continue;  // a 2-D point: no z in the file either
      if (!inFile || found->second[k] != coordinates[axis]) {
        std::ostringstream why;
        why.precision(17);
        why << path << ": entity " << index + 1 << " " << read.type << ": group " << code << " #" << k
            << ": dxflib " << coordinates[axis] << ", file ";
        if (inFile) why << found->second[k]; else why << "nothing";
        failures.push_back(why.str());
      }
      ++compared;
    }
  }
  return compared;
}

std::string TypeList(const std::vector<ReadEntity>& entities) {
  std::string list;
  for (const ReadEntity& e : entities) list += e.type + " ";
  return list;
}

int CheckAgainstFile(const std::string& path, const std::vector<ReadEntity>& read,
                     std::vector<std::string>& failures) {
  bool ok = false;
  const std::vector<std::string> lines = ReadLines(path, ok);
  std::vector<ScannedEntity> scanned;
  std::string why;
  if (!ok || !ScanEntities(lines, scanned, why)) {
    failures.push_back(path + ": " + (ok ? why : "cannot be read"));
    return 0;
  }
  std::string scannedTypes;
  for (const ScannedEntity& e : scanned) scannedTypes += e.type + " ";
  if (TypeList(read) != scannedTypes) {
    failures.push_back(path + ": dxflib finds " + TypeList(read) + "; the file holds " + scannedTypes);
    return 0;
  }
  int compared = 0;
  for (std::size_t i = 0; i < read.size(); ++i) compared += ComparePoints(path, i, read[i], scanned[i], failures);
  return compared;
}

bool SamePoint(const ReadPoint& a, const ReadPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void CheckConstruction(const std::string& path, std::vector<std::string>& failures) {
  // Layer and colour of the eleven lines in file order: the trace triangle, the
  // three axes, the normal, the projection direction, the joins to its trace.
  const struct { const char* layer; int colour; } kLines[11] = {
      {"2", 0}, {"2", 0}, {"2", 0}, {"1", 1}, {"1", 3}, {"1", 4}, {"3", 6}, {"1", 2}, {"4", 20}, {"4", 80}, {"4", 140}};
  const std::vector<ReadEntity> read = ReadWithDxflib(path, failures);
  if (read.size() != 11) {
    failures.push_back(path + ": dxflib finds " + std::to_string(read.size()) + " entities: " + TypeList(read));
    return;
  }
  for (std::size_t i = 0; i < 11; ++i) {
    if (read[i].type != "LINE" || read[i].layer != kLines[i].layer || read[i].colour != kLines[i].colour) {
      failures.push_back(path + ": entity " + std::to_string(i + 1) + " is " + read[i].type + " on layer '" +
                         read[i].layer + "' colour " + std::to_string(read[i].colour) + ", not LINE on layer '" +
                         kLines[i].layer + "' colour " + std::to_string(kLines[i].colour));
    }
  }
  const int compared = CheckAgainstFile(path, read, failures);
  // The lines meet where the construction says: the origin O, the traces TX,
  // TY, TZ of the axes and TD of the projection direction.
  auto start = [&](int line) { return read[static_cast<std::size_t>(line - 1)].points[0]; };
  auto end = [&](int line) { return read[static_cast<std::size_t>(line - 1)].points[1]; };
  const ReadPoint o = start(4), tx = end(4), ty = end(5), tz = end(6), td = end(8);
  const struct { int line; ReadPoint from, to; bool checkEnd; } kMeetings[11] = {
      {1, tx, ty, true}, {2, ty, tz, true}, {3, tx, tz, true}, {4, o, tx, true}, {5, o, ty, true}, {6, o, tz, true},
      {7, o, o, false}, {8, o, td, true}, {9, tx, td, true}, {10, ty, td, true}, {11, tz, td, true}};
  for (const auto& m : kMeetings) {
    if (!SamePoint(start(m.line), m.from) || (m.checkEnd && !SamePoint(end(m.line), m.to))) {
      failures.push_back(path + ": line " + std::to_string(m.line) + " does not meet the others where it should");
    }
  }
  if (o.x != 0.0 || o.y != 0.0 || o.z != 0.0) failures.push_back(path + ": the axes do not start at the origin");
  std::printf("%s: 11 LINEs on layers 1 to 4, %d coordinates as written\n", path.c_str(), compared);
}

void CheckTransformed(const std::string& input, const std::string& output, std::vector<std::string>& failures) {
  const std::vector<ReadEntity> before = ReadWithDxflib(input, failures);
  const std::vector<ReadEntity> after = ReadWithDxflib(output, failures);
  if (TypeList(before) != TypeList(after)) {
    failures.push_back(output + ": dxflib finds " + TypeList(after) + "; in the input " + TypeList(before));
    return;
  }
  // Layers and colours pass through unchanged: only coordinates are rewritten.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (before[i].layer != after[i].layer || before[i].colour != after[i].colour) {
      failures.push_back(output + ": entity " + std::to_string(i + 1) + " " + after[i].type + " has layer '" +
                         after[i].layer + "' colour " + std::to_string(after[i].colour) + ", in the input '" +
                         before[i].layer + "' colour " + std::to_string(before[i].colour));
    }
  }
  const int compared = CheckAgainstFile(output, after, failures);
  if (compared == 0) failures.push_back(output + ": no point compared");
  std::map<std::string, int> counts;
  for (const ReadEntity& e : after) ++counts[e.type];
  std::printf("%s:", output.c_str());
  for (const auto& [type, count] : counts) std::printf(" %s %d", type.c_str(), count);
  std::printf(" as in the input, %d coordinates as written\n", compared);
}

// An output of the transformation with --shapes: its entities are not the
// input's, so dxflib's reading is held to the file's own lines alone.
void CheckShapes(const std::string& output, std::vector<std::string>& failures) {
  const std::vector<ReadEntity> read = ReadWithDxflib(output, failures);
  const int compared = CheckAgainstFile(output, read, failures);
  if (compared == 0) failures.push_back(output + ": no point compared");
  std::map<std::string, int> counts;
  for (const ReadEntity& e : read) ++counts[e.type];
  std::printf("%s:", output.c_str());
  for (const auto& [type, count] : counts) std::printf(" %s %d", type.c_str(), count);
  std::printf(", %d coordinates as written\n", compared);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> failures;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "construction") {
    CheckConstruction(args[1], failures);
  } else if (args.size() == 3 && args[0] == "transformed") {
    CheckTransformed(args[1], args[2], failures);
  } else if (args.size() == 3 && args[0] == "shapes") {
    CheckShapes(args[2], failures);
  } else {
    std::fprintf(stderr, "usage: dxflib_reader construction FILE | transformed INPUT OUTPUT | shapes INPUT OUTPUT\n");
    return 2;
  }
  for (const std::string& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
  return failures.empty() ? 0 : 1;
}
