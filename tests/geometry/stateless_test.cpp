// The kernel keeps nothing between calls: the same inputs give the same bits
// whatever ran before, in whatever order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "geometry/geometry.h"

namespace {

using Results = std::vector<Real>;
using Operation = std::function<Results(Real)>;

// The Add overloads append a value's numbers to r in a fixed order, after what is already there.
// An operation with two outputs, such as UnitDirection, so returns one flat list that SameBits can
// compare whole.
void Add(Results& r, const Point3& p) { r.insert(r.end(), {p.x, p.y, p.z}); }
void Add(Results& r, const Plane& p) { r.insert(r.end(), {p.a, p.b, p.c, p.d}); }
void Add(Results& r, const Matrix4& M) {
  for (const auto& row : M.m) r.insert(r.end(), std::begin(row), std::end(row));
}

// Every operation of the kernel, fed inputs that depend on k.
std::vector<Operation> EveryOperation() {
  // Each entry keeps its outputs in locals and builds a new list, so the test itself carries
  // nothing from one call to the next. The index in a failure message is the position here,
  // counted from 0.
  return {
      [](Real k) { Real u, v; Rotate2D(k, 2 * k, 0.3L * k, u, v); return Results{u, v}; },
      [](Real k) { return Results{Distance2D(k, 1, 3, -k)}; },
      [](Real k) { return Results{ArcCosClamped(0.1L * k)}; },
      [](Real k) { Point3 s, d; UnitDirection({k, 1, 2}, {3, k, -1}, s, d); Results r; Add(r, s); Add(r, d); return r; },
      [](Real k) { return Results{Distance3D({k, 1, 2}, {3, k, -1})}; },
      [](Real k) { Point3 R; PointTowards({k, 1, 2}, {3, k, -1}, 10 * k, R); Results r; Add(r, R); return r; },
      [](Real k) { Point3 R; SphericalPoint(k, 0.5L * k, 10, R); Results r; Add(r, R); return r; },
      [](Real k) { Real a; DirectionAngle2D(k, 1, -2, k, a); return Results{a}; },
      [](Real k) { return Results{LinePlaneAngle({0.6L, 0, 0.8L}, {0.1L * k, 0.2L, 0.9L, k})}; },
      [](Real k) { Plane p; PlaneThroughPoint({k, 1, 2}, {3, k, -1}, {1, 1, k}, p); Results r; Add(r, p); return r; },
      [](Real k) { Point3 X; IntersectLinePlane({k, 1, 2}, {3, k, -1}, {0.6L, 0, 0.8L, k}, X); Results r; Add(r, X); return r; },
      [](Real k) {
        // The normals (1, k, 0) and (0, 1, k) have the cross product (k * k, -k, 1), which is not
        // zero for any k, so the planes always meet in a line.
        Point3 p, d;
        IntersectPlanes({1, k, 0, 2}, {0, 1, k, -1}, p, d);
        Results r; Add(r, p); Add(r, d); return r;
      },
      [](Real k) { return Results{AngleBetweenVectors({1, k, 0, 2}, {0, 1, k, -1})}; },
      [](Real) { Matrix4 M; SetIdentity(M); Results r; Add(r, M); return r; },
      [](Real) { Matrix4 M; SetZero(M); Results r; Add(r, M); return r; },
      [](Real k) {
        Matrix4 A, B, R;
        SetRotationZ(k, A);
        SetTranslation(k, 1, 2, B);
        MatrixMultiply(A, B, R);
        Results r; Add(r, R); return r;
      },
      [](Real k) {
        Matrix4 M; Point3 R;
        SetScaling(k, M);
        // This makes w = 0.5 * k + 1, for instance 1.625 at k = 1.25, so the homogeneous division
        // takes part too.
        M.m[3][2] = 0.5L;
        TransformPoint(M, {1, 2, k}, R);
        Results r; Add(r, R); return r;
      },
      [](Real k) { Matrix4 M; SetTranslation(k, -k, 2 * k, M); Results r; Add(r, M); return r; },
      [](Real k) { Matrix4 M; SetScaling(k, M); Results r; Add(r, M); return r; },
      [](Real k) { Matrix4 M; SetRotationZ(k, M); Results r; Add(r, M); return r; },
      [](Real k) { Matrix4 M; SetAxisRotation({k, 1, 2}, {1, k, 3}, 0.7L * k, M); Results r; Add(r, M); return r; },
  };
}

bool SameBits(const Results& a, const Results& b) {
  if (a.size() != b.size()) return false;
  // An x87 extended value fills ten bytes; the bytes stored after them are padding and may differ
  // between equal values. Comparing bytes also tells 0 from -0, which == would not.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], 10) != 0) return false;
  return true;
}

TEST(Kernel, KeepsNoStateBetweenCalls) {
  const std::vector<Operation> operations = EveryOperation();
  const std::size_t n = operations.size();
  std::vector<Results> first(n), again(n);
  for (std::size_t i = 0; i < n; ++i) first[i] = operations[i](1.25L);
  for (std::size_t i = 0; i < n; ++i) operations[i](-7.5L);  // other inputs in between
  // The test runs before the decrement, so the body sees n - 1 down to 0 and the unsigned index
  // ends the loop cleanly.
  for (std::size_t i = n; i-- > 0;) {
    again[i] = operations[i](1.25L);  // and the other order
    // Another operation with a third input runs between two recorded calls; the remainder wraps
    // the index round at the end of the list.
    operations[(i + 5) % n](3.0L);
  }
  for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(SameBits(first[i], again[i])) << "operation " << i;
}

}  // namespace
