// The exact configuration: the oblique parallel projection that produces the
// picture itself, in closed form from the singular values of the picture.
#include <cmath>
#include <initializer_list>

#include "solver/solver.h"

namespace {



Point3 Scaled(Real s, const Point3& a) { return Point3{s * a.x, s * a.y, s * a.z}; }

Point3 Sum(const Point3& a, const Point3& b) { return Point3{a.x + b.x, a.y + b.y, a.z + b.z}; }

// The azimuth and zenith of a unit vector, as SphericalPoint measures them.
void SetAngles(const Point3& u, Real& azimuth, Real& zenith) {
  azimuth = std::atan2(u.y, u.x);
  zenith = std::atan2(std::sqrt(u.x * u.x + u.y * u.y), u.z);
}

// The angle between two unit vectors, 0 to pi, accurate also when it is small.
Real AngleBetween(const Point3& a, const Point3& b) {
  const Point3 c = Cross(a, b);
  return std::atan2(std::sqrt(Dot(c, c)), Dot(a, b));
}

Point3 UnitVector(Real azimuth, Real zenith) {
  Point3 u;
  SphericalPoint(azimuth, zenith, 1.0L, u);
  return u;
}

// A configuration as unit vectors: the plane normal, the projection direction.
struct Projection {
  Point3 normal;
  Point3 direction;
};

// The configurations that produce the picture with rows r1 (the x of X', Y',
// Z') and r2 (their y) by a parallel projection, 1..8; false when it is degenerate.
bool ParallelConfigurations(Point3 r1, Point3 r2, Real& sigma1, Real& sigma2, Projection candidate[9]) {
  sigma1 = 0.0L;
  sigma2 = 0.0L;

  // Divided by the largest entry, so that no square of a huge or tiny length
  // leaves the range of Real.
  Real m = 0.0L;
  for (const Real e : {r1.x, r1.y, r1.z, r2.x, r2.y, r2.z}) m = std::fmax(m, std::fabs(e));
  if (m == 0.0L) return false;
  r1 = Point3{r1.x / m, r1.y / m, r1.z / m};
  r2 = Point3{r2.x / m, r2.y / m, r2.z / m};

  // A A^T = [[a, b], [b, c]]. Its determinant is |r1 x r2|^2 (the sum of the
  // squared 2 x 2 minors of A), and r1 x r2 spans the kernel of A, the
  // projection direction: both without the cancellation of a c - b^2.
  const Real a = Dot(r1, r1);
  const Real b = Dot(r1, r2);
  const Real c = Dot(r2, r2);
  const Point3 w = Cross(r1, r2);
  const Real product = std::sqrt(Dot(w, w));  // s1 s2
  const Real half = (a - c) / 2.0L;
  const Real s1 = std::sqrt((a + c) / 2.0L + std::sqrt(half * half + b * b));
  const Real s2 = product / s1;
  sigma1 = s1 * m;
  sigma2 = s2 * m;
  if (!(s2 > kThinPicture * s1)) return false;

  // v1 = A^T u1 / s1 with u1 the leading eigenvector of A A^T, at angle phi.
  const Real phi = std::atan2(2.0L * b, a - c) / 2.0L;
  const Point3 v1 = Scaled(1.0L / s1, Sum(Scaled(std::cos(phi), r1), Scaled(std::sin(phi), r2)));
  const Point3 v3 = Scaled(1.0L / product, w);
  const Point3 v2 = Cross(v3, v1);

  // The circular sections of A^T A: the planes through v2 and
  // u = cos(theta) v1 +- sin(theta) v3, on which |A x| = s2 |x|.
  const Real cosTheta = s2 / s1;
  const Real sinTheta = std::sqrt((1.0L - cosTheta) * (1.0L + cosTheta));
  std::int32_t k = 0;
  for (const Real planeSense : {1.0L, -1.0L}) {
    const Point3 u = Sum(Scaled(cosTheta, v1), Scaled(planeSense * sinTheta, v3));
    const Point3 normal = Cross(v2, u);
    for (const Real normalSense : {1.0L, -1.0L}) {
      for (const Real directionSense : {1.0L, -1.0L}) {
        k = k + 1;
        candidate[k] = Projection{Scaled(normalSense, normal), Scaled(directionSense, v3)};
      }
    }
  }
  return true;
}

}  // namespace

bool IsDegeneratePicture(const TargetFigure& figure) {
  Real sigma1;
  Real sigma2;
  Projection parallel[9];
  return !ParallelConfigurations(Point3{figure.xX, figure.xY, figure.xZ}, Point3{figure.yX, figure.yY, figure.yZ},
                                 sigma1, sigma2, parallel);
}

void FindExactConfigurations(const TargetFigure& figure, ExactConfigurations& exact) {
  exact.count = 0;
  const Point3 r1{figure.xX, figure.xY, figure.xZ};
  const Point3 r2{figure.yX, figure.yY, figure.yZ};
  Projection parallel[9];
  if (!ParallelConfigurations(r1, r2, exact.sigma1, exact.sigma2, parallel)) return;

  // The images are cast from the far centre R = kFarCentreDistance along the
  // direction d, not in parallel: the image of a point x is its parallel image
  // times 1 / (1 - (n . x) / (R n . d)) about the origin. So each candidate is
  // made again for the picture whose unit images are shrunk by these factors,
  // which leaves an error of their square, and the new candidate nearest the
  // first is taken.
  for (std::int32_t k = 1; k <= 8; ++k) {
    const Point3 n = parallel[k].normal;
    const Point3 d = parallel[k].direction;
    const Real reach = kFarCentreDistance * Dot(n, d);
    const Real gX = 1.0L - n.x / reach;
    const Real gY = 1.0L - n.y / reach;
    const Real gZ = 1.0L - n.z / reach;
    Projection cast[9];
    Real sigma1;
    Real sigma2;
    if (!ParallelConfigurations(Point3{r1.x * gX, r1.y * gY, r1.z * gZ}, Point3{r2.x * gX, r2.y * gY, r2.z * gZ},
                                sigma1, sigma2, cast)) {
      return;
    }
    std::int32_t nearest = 1;
    Real closest = -3.0L;
    for (std::int32_t j = 1; j <= 8; ++j) {
      const Real closeness = Dot(n, cast[j].normal) + Dot(d, cast[j].direction);
      if (closeness > closest) {
        nearest = j;
        closest = closeness;
      }
    }
    ProjectionParameters& p = exact.candidate[k];
    p.count = 5;
    SetAngles(cast[nearest].normal, p.value[1], p.value[2]);
    SetAngles(cast[nearest].direction, p.value[3], p.value[4]);
    p.value[5] = sigma2;
  }
  exact.count = 8;
}

Real NormalAlongDirection(const ProjectionParameters& parameters) {
  const Real* p = parameters.value;
  return Dot(UnitVector(p[1], p[2]), UnitVector(p[3], p[4]));
}

Real ConfigurationDistance(const ProjectionParameters& first, const ProjectionParameters& second) {
  const Real* s = first.value;
  const Real* p = second.value;
  return AngleBetween(UnitVector(s[1], s[2]), UnitVector(p[1], p[2])) +
         AngleBetween(UnitVector(s[3], s[4]), UnitVector(p[3], p[4]));
}
