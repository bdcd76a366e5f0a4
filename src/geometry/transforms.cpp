// Homogeneous 4 x 4 transforms of the geometry kernel.
#include <cmath>

#include "geometry/geometry.h"

void SetIdentity(Matrix4& M) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) M.m[i][j] = i == j ? 1.0L : 0.0L;
}

void SetZero(Matrix4& M) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) M.m[i][j] = 0.0L;
}

void MatrixMultiply(const Matrix4& A, const Matrix4& B, Matrix4& R) {
  const Matrix4 a = A;
  const Matrix4 b = B;
  SetZero(R);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) R.m[i][j] = b.m[i][k] * a.m[k][j] + R.m[i][j];
}

void SetTranslation(Real tx, Real ty, Real tz, Matrix4& M) {
  SetIdentity(M);
  M.m[0][3] = tx;
  M.m[1][3] = ty;
  M.m[2][3] = tz;
}

void SetScaling(Real s, Matrix4& M) {
  SetIdentity(M);
  M.m[0][0] = s;
  M.m[1][1] = s;
  M.m[2][2] = s;
}

void SetRotationZ(Real angle, Matrix4& M) {
  const Real c = std::cos(angle);
  const Real s = std::sin(angle);
  SetIdentity(M);
  M.m[0][0] = c;
  M.m[0][1] = -s;
  M.m[1][0] = s;
  M.m[1][1] = c;
}

static Matrix4 Transposed(const Matrix4& M) {
  Matrix4 t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t.m[i][j] = M.m[j][i];
  return t;
}

void SetAxisRotation(const Point3& P, const Point3& D, Real angle, Matrix4& M) {
  const Point3 p = P;
  const Point3 d = D;
  // Move the axis onto +z, turn about +z, move it back.
  SetTranslation(-p.x, -p.y, -p.z, M);
  const Real s = std::sqrt(d.y * d.y + d.z * d.z);
  Real L = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (std::fabs(L) < 1e-8L) L = 1e-8L;

  // The x turn lays D into the xz plane with positive z; an axis along x needs none.
  Matrix4 Rx;
  SetIdentity(Rx);
  if (!(std::fabs(s) <= 1e-8L)) {
    Rx.m[1][1] = d.z / s;
    Rx.m[1][2] = -d.y / s;
    Rx.m[2][1] = d.y / s;
    Rx.m[2][2] = d.z / s;
  }
  const Matrix4 RxT = Transposed(Rx);
  MatrixMultiply(M, Rx, M);

  // The y turn brings (D.x, 0, s) onto +z.
  Matrix4 Ry;
  SetIdentity(Ry);
  Ry.m[0][0] = s / L;
  Ry.m[0][2] = -d.x / L;
  Ry.m[2][0] = d.x / L;
  Ry.m[2][2] = s / L;
  const Matrix4 RyT = Transposed(Ry);
  MatrixMultiply(M, Ry, M);

  Matrix4 Rz;
  SetRotationZ(angle, Rz);
  MatrixMultiply(M, Rz, M);

  MatrixMultiply(M, RyT, M);
  MatrixMultiply(M, RxT, M);

  Matrix4 T;
  SetTranslation(p.x, p.y, p.z, T);
  MatrixMultiply(M, T, M);
}
