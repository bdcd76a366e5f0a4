// The projection of a drawing's points, inline: it runs for every point of a
// drawing. Included by view/view.h only.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

namespace point_projection {

// The kernel's operations of ProjectDrawingPoint (IntersectLinePlane,
// Distance3D, TransformPoint) on the split constants, in x87 code of their
// own: the compiler keeps few of their values in the eight registers and
// moves the others through memory, where each 80-bit store and load takes
// many steps. Here every value stays in a register, and each operation is
// the one the kernel runs, on the same operands, in the same order but for
// these:
// - the depth's distance is the length of the line to the far centre: its
//   differences are those of the line negated, which round to the same
//   magnitudes, so their squares and the sum are the same bits;
// - each sheet coordinate is divided as soon as it is summed, and the sheet's
//   third coordinate, which no caller reads, is summed and divided but not kept.
// Every fault these can raise is an overflow, which either order raises; the
// comparisons with the thresholds are the ordered ones, which a NaN makes an
// invalid operation, as in the kernel.
// False, with nothing written, where the kernel takes a fixed value (a line
// shorter than 1e-10, one parallel to the plane, a homogeneous component
// below 1e-10): the caller takes the kernel then.
inline bool ProjectSplitPoint(const PointProjection& projection, const Point3& p, Real& x, Real& y, Real& depth) {
  static_assert(sizeof(SplitReal) == 16 && sizeof(Point3) == 48, "the offsets below");
  static constexpr double kFarDistance = static_cast<double>(kFarCentreDistance);  // exact: a whole number
  Real den;       // the one value that waits in memory: nine are alive at once
  Real distance;  // the depth, given out only once the point is projected
  int projected;
  __asm__(
      // dx, dy, dz: the far centre less the point.
      "fldt (%[p])\n\t"
      "fldt 16(%[p])\n\t"
      "fldt 32(%[p])\n\t"
      "fldl %c[q](%[pr])\n\t"
      "faddl 8+%c[q](%[pr])\n\t"
      "fsub %%st(3), %%st\n\t"
      "fldl 16+%c[q](%[pr])\n\t"
      "faddl 24+%c[q](%[pr])\n\t"
      "fsub %%st(3), %%st\n\t"
      "fldl 32+%c[q](%[pr])\n\t"
      "faddl 40+%c[q](%[pr])\n\t"
      "fsub %%st(3), %%st\n\t"  // dz dy dx pz py px
      // L = sqrt((dx dx + dy dy) + dz dz); a square root of a sum of squares, never negative.
      "fld %%st(2)\n\t"
      "fmul %%st(0), %%st\n\t"
      "fld %%st(2)\n\t"
      "fmul %%st(0), %%st\n\t"
      "faddp\n\t"
      "fld %%st(1)\n\t"
      "fmul %%st(0), %%st\n\t"
      "faddp\n\t"
      "fsqrt\n\t"  // L dz dy dx pz py px
      "fldl %c[shortest](%[pr])\n\t"
      "faddl 8+%c[shortest](%[pr])\n\t"
      "fcomip %%st(1), %%st\n\t"
      "ja 7f\n\t"  // L < 1e-10
      // The depth, |L - 1e10|.
      "fld %%st(0)\n\t"
      "fsubl %[far]\n\t"
      "fabs\n\t"
      "fstpt %[distance]\n\t"
      // ux, uy, uz in the places of dx, dy, dz.
      "fld %%st(1)\n\t"
      "fdiv %%st(1), %%st\n\t"
      "fstp %%st(2)\n\t"
      "fld %%st(2)\n\t"
      "fdiv %%st(1), %%st\n\t"
      "fstp %%st(3)\n\t"
      "fld %%st(3)\n\t"
      "fdiv %%st(1), %%st\n\t"
      "fstp %%st(4)\n\t"
      "fstp %%st(0)\n\t"  // uz uy ux pz py px
      // den = (a ux + b uy) + c uz.
      "fldl %c[plane](%[pr])\n\t"
      "faddl 8+%c[plane](%[pr])\n\t"
      "fmul %%st(3), %%st\n\t"
      "fldl 16+%c[plane](%[pr])\n\t"
      "faddl 24+%c[plane](%[pr])\n\t"
      "fmul %%st(3), %%st\n\t"
      "faddp\n\t"
      "fldl 32+%c[plane](%[pr])\n\t"
      "faddl 40+%c[plane](%[pr])\n\t"
      "fmul %%st(2), %%st\n\t"
      "faddp\n\t"  // den uz uy ux pz py px
      // Parallel when -1e-7 <= den <= 1e-7, which is |den| <= 1e-7.
      "fldl %c[parallel](%[pr])\n\t"
      "faddl 8+%c[parallel](%[pr])\n\t"
      "fcomi %%st(1), %%st\n\t"
      "jb 1f\n\t"
      "fchs\n\t"
      "fcomi %%st(1), %%st\n\t"
      "jbe 8f\n\t"
      "1:\n\t"
      "fstp %%st(0)\n\t"
      "fstpt %[den]\n\t"  // uz uy ux pz py px
      // num = ((a px + b py) + c pz) + d, and t = num / den.
      "fldl %c[plane](%[pr])\n\t"
      "faddl 8+%c[plane](%[pr])\n\t"
      "fmul %%st(6), %%st\n\t"
      "fldl 16+%c[plane](%[pr])\n\t"
      "faddl 24+%c[plane](%[pr])\n\t"
      "fmul %%st(6), %%st\n\t"
      "faddp\n\t"
      "fldl 32+%c[plane](%[pr])\n\t"
      "faddl 40+%c[plane](%[pr])\n\t"
      "fmul %%st(5), %%st\n\t"
      "faddp\n\t"
      "fldl 48+%c[plane](%[pr])\n\t"
      "faddl 56+%c[plane](%[pr])\n\t"
      "faddp\n\t"
      "fldt %[den]\n\t"
      "fdivr %%st(1), %%st\n\t"
      "fstp %%st(1)\n\t"  // t uz uy ux pz py px
      // The point on the plane: px - t ux, py - t uy, pz - t uz.
      "fld %%st(3)\n\t"
      "fmul %%st(1), %%st\n\t"
      "fsubr %%st(7), %%st\n\t"
      "fstp %%st(4)\n\t"
      "fld %%st(2)\n\t"
      "fmul %%st(1), %%st\n\t"
      "fsubr %%st(6), %%st\n\t"
      "fstp %%st(3)\n\t"
      "fld %%st(1)\n\t"
      "fmul %%st(1), %%st\n\t"
      "fsubr %%st(5), %%st\n\t"
      "fstp %%st(2)\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(3)\n\t"
      "fstp %%st(3)\n\t"
      "fstp %%st(3)\n\t"  // z y x
      // w = (((0 + m30 x) + m31 y) + m32 z) + m33 1.
      "fldz\n\t"
      "fldl 192+%c[m](%[pr])\n\t"
      "faddl 200+%c[m](%[pr])\n\t"
      "fmul %%st(4), %%st\n\t"
      "faddp\n\t"
      "fldl 208+%c[m](%[pr])\n\t"
      "faddl 216+%c[m](%[pr])\n\t"
      "fmul %%st(3), %%st\n\t"
      "faddp\n\t"
      "fldl 224+%c[m](%[pr])\n\t"
      "faddl 232+%c[m](%[pr])\n\t"
      "fmul %%st(2), %%st\n\t"
      "faddp\n\t"
      "fldl 240+%c[m](%[pr])\n\t"
      "faddl 248+%c[m](%[pr])\n\t"
      "fld1\n\t"
      "fmulp\n\t"
      "faddp\n\t"  // w z y x
      "fld %%st(0)\n\t"
      "fabs\n\t"
      "fldl %c[shortest](%[pr])\n\t"
      "faddl 8+%c[shortest](%[pr])\n\t"
      "fcomip %%st(1), %%st\n\t"
      "fstp %%st(0)\n\t"
      "ja 4f\n\t"  // |w| < 1e-10
      // Each row (((0 + mi0 x) + mi1 y) + mi2 z) + mi3 1, divided by w.
      "fldz\n\t"
      "fldl %c[m](%[pr])\n\t"
      "faddl 8+%c[m](%[pr])\n\t"
      "fmul %%st(5), %%st\n\t"
      "faddp\n\t"
      "fldl 16+%c[m](%[pr])\n\t"
      "faddl 24+%c[m](%[pr])\n\t"
      "fmul %%st(4), %%st\n\t"
      "faddp\n\t"
      "fldl 32+%c[m](%[pr])\n\t"
      "faddl 40+%c[m](%[pr])\n\t"
      "fmul %%st(3), %%st\n\t"
      "faddp\n\t"
      "fldl 48+%c[m](%[pr])\n\t"
      "faddl 56+%c[m](%[pr])\n\t"
      "fld1\n\t"
      "fmulp\n\t"
      "faddp\n\t"
      "fdiv %%st(1), %%st\n\t"
      "fstpt %[x]\n\t"
      "fldz\n\t"
      "fldl 64+%c[m](%[pr])\n\t"
      "faddl 72+%c[m](%[pr])\n\t"
      "fmul %%st(5), %%st\n\t"
      "faddp\n\t"
      "fldl 80+%c[m](%[pr])\n\t"
      "faddl 88+%c[m](%[pr])\n\t"
      "fmul %%st(4), %%st\n\t"
      "faddp\n\t"
      "fldl 96+%c[m](%[pr])\n\t"
      "faddl 104+%c[m](%[pr])\n\t"
      "fmul %%st(3), %%st\n\t"
      "faddp\n\t"
      "fldl 112+%c[m](%[pr])\n\t"
      "faddl 120+%c[m](%[pr])\n\t"
      "fld1\n\t"
      "fmulp\n\t"
      "faddp\n\t"
      "fdiv %%st(1), %%st\n\t"
      "fstpt %[y]\n\t"
      "fldz\n\t"
      "fldl 128+%c[m](%[pr])\n\t"
      "faddl 136+%c[m](%[pr])\n\t"
      "fmul %%st(5), %%st\n\t"
      "faddp\n\t"
      "fldl 144+%c[m](%[pr])\n\t"
      "faddl 152+%c[m](%[pr])\n\t"
      "fmul %%st(4), %%st\n\t"
      "faddp\n\t"
      "fldl 160+%c[m](%[pr])\n\t"
      "faddl 168+%c[m](%[pr])\n\t"
      "fmul %%st(3), %%st\n\t"
      "faddp\n\t"
      "fldl 176+%c[m](%[pr])\n\t"
      "faddl 184+%c[m](%[pr])\n\t"
      "fld1\n\t"
      "fmulp\n\t"
      "faddp\n\t"
      "fdiv %%st(1), %%st\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)\n\t"
      "movl $1, %[projected]\n\t"
      "jmp 9f\n\t"
      // Where the kernel takes a fixed value: the stack emptied, nothing written.
      "8:\n\t"
      "fstp %%st(0)\n\t"
      "7:\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)\n\t"
      "4:\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)\n\t"
      "movl $0, %[projected]\n\t"
      "9:"
      : [x] "=m"(x), [y] "=m"(y), [distance] "=m"(distance), [den] "=m"(den), [projected] "=r"(projected)
      : [p] "r"(&p), [pr] "r"(&projection), [far] "m"(kFarDistance),
        [q] "i"(offsetof(PointProjection, splitFarCentre)), [plane] "i"(offsetof(PointProjection, splitPlane)),
        [m] "i"(offsetof(PointProjection, splitSheetMatrix)), [shortest] "i"(offsetof(PointProjection, splitShortest)),
        [parallel] "i"(offsetof(PointProjection, splitParallel)), "m"(p), "m"(projection)
      : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)", "cc");
  if (projected == 0) return false;
  std::memcpy(&depth, &distance, 10);  // ten bytes, moved as integers
  return true;
}

}  // namespace point_projection

// The depth with its sign: p is nearer the far centre F than the origin,
// |p - F| < |F|, when 2 p.F > p.p.
inline void SignDepth(const PointProjection& projection, const Point3& p, Real& depth) {
  const Point3& f = projection.farCentre;
  const bool nearer = 2.0L * (p.x * f.x + p.y * f.y + p.z * f.z) > p.x * p.x + p.y * p.y + p.z * p.z;
  if (depth != 0.0L && nearer != (projection.depthSign > 0)) depth = -depth;
}

inline void ProjectDrawingPoint(const PointProjection& projection, const Point3& p, bool threeD, Real& x, Real& y,
                                Real& depth) {
#if defined(__x86_64__) || defined(__i386__)
  if (projection.split && point_projection::ProjectSplitPoint(projection, p, x, y, depth)) {
    if (!threeD) depth = 0.0L;
    if (projection.depthSign != 0) SignDepth(projection, p, depth);
    return;
  }
#endif
  Point3 sheet;
  IntersectLinePlane(p, projection.farCentre, projection.constructionPlane, sheet);
  depth = threeD ? std::fabs(Distance3D(p, projection.farCentre) - kFarCentreDistance) : 0.0L;
  TransformPoint(projection.sheetMatrix, sheet, sheet);
  x = sheet.x;
  y = sheet.y;
  if (projection.depthSign != 0) SignDepth(projection, p, depth);
}
