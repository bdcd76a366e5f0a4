// A plane through coincident points has no normal: the division by its zero
// length is trapped and ends the run with the stop line of error 200.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "text/text.h"
#include "geometry/geometry.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PlaneThroughPointDeathTest, CoincidentPointsStopTheRunWithError200) {
  // The same name in the parent and in a re-executed child.
  const std::string path = ::testing::TempDir() + "geometry_plane_through_point_stop_line.txt";
  std::remove(path.c_str());
  const Point3 A{1.0L, 2.0L, 3.0L};
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) std::_Exit(1);
        SetUpFloatingPoint();
        Plane plane;
        PlaneThroughPoint(A, A, {0.0L, 0.0L, 0.0L}, plane);
        // The plane is used, as every caller uses it: an unused result of an inline operation need not be computed.
        volatile Real used = plane.d;
        (void)used;
        std::_Exit(0);  // not reached: the trap ends the run
      },
      ::testing::ExitedWithCode(200), "");
  EXPECT_EQ(ReadFile(path), "Runtime error 200 at 00000000\r\n");
  std::remove(path.c_str());
}

}  // namespace
