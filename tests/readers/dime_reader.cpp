// Reads a DXF output of Clinaxis back with dime and checks what dime finds.
//
//   dime_reader FILE
//
// dime must read the whole file into its model; its entities section must hold
// the entities of the file's own, type by type and in the same order (dime keeps
// a POLYLINE's VERTEXes and SEQEND, and an INSERT's ATTRIBs and SEQEND, inside
// their entity), and the first point of each entity, every vertex of an
// LWPOLYLINE and the number of a POLYLINE's vertices must be the file's. dime
// holds coordinates as floats: a value read is compared with the file's text
// rounded to a float. Exit status 0 when all holds, 1 with the reasons otherwise.
#include <dime/Input.h>
#include <dime/Model.h>
#include <dime/entities/Entity.h>
#include <dime/entities/LWPolyline.h>
#include <dime/entities/Polyline.h>
#include <dime/sections/EntitiesSection.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// An entity of the entities section as the file's lines hold it.
struct ScannedEntity {
  std::string type;
  std::map<int, std::vector<double>> values;  // coordinate group code -> its values in order
  int vertices = 0;                           // VERTEXes of a POLYLINE
};

// The entities from the line "ENTITIES" to the pair 0/ENDSEC, group codes with
// or without leading blanks, lines ended by LF or CR LF; VERTEX, ATTRIB and
// SEQEND entities counted in the entity they follow, as dime keeps them.
bool ScanEntities(const std::string& path, std::vector<ScannedEntity>& entities, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "ENTITIES") ++at;
  bool inside = false;  // in a VERTEX, ATTRIB or SEQEND of the last entity
  for (++at; at + 1 < lines.size(); at += 2) {
    char* end = nullptr;
    const long code = std::strtol(lines[at].c_str(), &end, 10);
    if (end == lines[at].c_str() || (*end != '\0' && *end != ' ')) {
      why = "line " + std::to_string(at + 1) + " is not a group code: '" + lines[at] + "'";
      return false;
    }
    const std::string& value = lines[at + 1];
    if (code == 0) {
      if (value == "ENDSEC") return true;
      inside = !entities.empty() && (value == "VERTEX" || value == "ATTRIB" || value == "SEQEND");
      if (!inside) entities.push_back({value, {}, 0});
      if (value == "VERTEX") ++entities.back().vertices;
    } else if (!inside && code >= 10 && code <= 39 && !entities.empty()) {
      entities.back().values[static_cast<int>(code)].push_back(std::strtod(value.c_str(), nullptr));
    }
  }
  why = "the entities section has no ENDSEC";
  return false;
}

// A float that dime holds against the file's value: the same float, give or
// take the last bit of a conversion in two steps.
bool SameAsFloat(double read, double file) {
  const float expected = static_cast<float>(file);
  return read == expected || std::fabs(read - expected) <= std::fabs(expected) * 1.2e-7;
}

int CheckEntity(const std::string& path, int index, dimeEntity* entity, const ScannedEntity& scanned,
                std::vector<std::string>& failures) {
  const std::string where = path + ": entity " + std::to_string(index + 1) + " " + scanned.type;
  int compared = 0;
  auto compare = [&](int code, double read, double file) {
    if (!SameAsFloat(read, file)) {
      char text[160];
      std::snprintf(text, sizeof text, ": group %d: dime %.9g, file %.17g", code, read, file);
      failures.push_back(where + text);
    }
    ++compared;
  };
  // The first point of every entity, by the group codes 10, 20, 30 and 11, 21, 31.
  for (int code : {10, 20, 30, 11, 21, 31}) {
    const auto found = scanned.values.find(code);
    if (found == scanned.values.end()) continue;
    dimeParam param;
    if (!entity->getRecord(code, param, 0)) continue;  // a value dime does not give out
    compare(code, param.double_data, found->second[0]);
  }
  if (scanned.type == "LWPOLYLINE") {
    const auto* polyline = static_cast<dimeLWPolyline*>(entity);
    const auto xs = scanned.values.find(10), ys = scanned.values.find(20);
    const std::size_t n = xs == scanned.values.end() ? 0 : xs->second.size();
    if (static_cast<std::size_t>(polyline->getNumVertices()) != n) {
      failures.push_back(where + ": dime finds " + std::to_string(polyline->getNumVertices()) + " vertices, the file " +
                         std::to_string(n));
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        compare(10, polyline->getXCoords()[i], xs->second[i]);
        compare(20, polyline->getYCoords()[i], ys->second.at(i));
      }
    }
  }
  if (scanned.type == "POLYLINE") {
    auto* polyline = static_cast<dimePolyline*>(entity);
    const int found = polyline->getNumCoordVertices() + polyline->getNumIndexVertices() +
                      polyline->getNumSplineFrameControlPoints();
    if (found != scanned.vertices) {
      failures.push_back(where + ": dime finds " + std::to_string(found) + " vertices, the file " +
                         std::to_string(scanned.vertices));
    }
  }
  return compared;
}

void Check(const std::string& path, std::vector<std::string>& failures) {
  std::vector<ScannedEntity> scanned;
  std::string why;
  if (!ScanEntities(path, scanned, why)) {
    failures.push_back(path + ": " + why);
    return;
  }
  dimeInput input;
  if (!input.setFile(path.c_str())) {
    failures.push_back(path + ": dime cannot open it");
    return;
  }
  dimeModel model;
  if (!model.read(&input)) {
    failures.push_back(path + ": dime stops reading it near line " + std::to_string(input.getFilePosition()));
    return;
  }
  auto* section = static_cast<dimeEntitiesSection*>(model.findSection("ENTITIES"));
  if (section == nullptr) {
    failures.push_back(path + ": dime finds no entities section");
    return;
  }
  std::string readTypes, fileTypes;
  for (int i = 0; i < section->getNumEntities(); ++i) readTypes += std::string(section->getEntity(i)->getEntityName()) + " ";
  for (const ScannedEntity& e : scanned) fileTypes += e.type + " ";
  if (readTypes != fileTypes) {
    failures.push_back(path + ": dime finds " + readTypes + "; the file holds " + fileTypes);
    return;
  }
  int compared = 0;
  std::map<std::string, int> counts;
  for (int i = 0; i < section->getNumEntities(); ++i) {
    compared += CheckEntity(path, i, section->getEntity(i), scanned[static_cast<std::size_t>(i)], failures);
    ++counts[scanned[static_cast<std::size_t>(i)].type];
  }
  std::printf("%s:", path.c_str());
  for (const auto& [type, count] : counts) std::printf(" %s %d", type.c_str(), count);
  std::printf(", %d coordinates as written (as floats)\n", compared);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dime_reader FILE\n");
    return 2;
  }
  std::vector<std::string> failures;
  Check(argv[1], failures);
  for (const std::string& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
  return failures.empty() ? 0 : 1;
}
