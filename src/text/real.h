// The number type of every computation: the x87 80-bit extended real.
#pragma once

#include <limits>

using Real = long double;
static_assert(std::numeric_limits<Real>::digits == 64, "Real must be the x87 80-bit extended format");
