#include "arguments.h"

#include <cstdlib>

namespace ptzctl {

static_assert(sizeof(long) == 8,
              "the light argument is read as a 64-bit integer");

zmcentry::Direction DirectionFromArgument(const char* argument) {
  // The value is truncated toward zero with saturation, so only its relation
  // to 1 and -1 matters; NaN compares false with both and stops.
  const double value = std::strtod(argument, nullptr);
  if (value >= 1.0) return zmcentry::posi;
  if (value <= -1.0) return zmcentry::nega;
  return zmcentry::stop;
}

bool LightFromArgument(const char* argument) {
  return std::strtol(argument, nullptr, 10) > 0;
}

}  // namespace ptzctl
