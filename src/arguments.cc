#include "arguments.h"

#include <algorithm>
#include <cstdint>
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

std::optional<std::chrono::nanoseconds> WaitFromArgument(const char* argument) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  constexpr int64_t kMaxSeconds = kMaxWait.count();
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  bool any_digit = false;
  const char* p = argument;
  for (; is_digit(*p); ++p) {
    // Stops growing past the limit, so that no length of digits overflows.
    seconds = std::min(seconds * 10 + (*p - '0'), kMaxSeconds + 1);
    any_digit = true;
  }
  bool any_fraction = false;  // also beyond the nanosecond, for the limit
  if (*p == '.') {
    int64_t scale = 100'000'000;  // the first digit's worth in nanoseconds
    for (++p; is_digit(*p); ++p) {
      nanoseconds += (*p - '0') * scale;
      scale /= 10;
      any_digit = true;
      any_fraction = any_fraction || *p != '0';
    }
  }
  if (!any_digit || *p != '\0') return std::nullopt;
  if (seconds > kMaxSeconds || (seconds == kMaxSeconds && any_fraction)) {
    return std::nullopt;
  }
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
}

}  // namespace ptzctl
