/*
 * Names a direction for output; any value other than posi or nega reads "stop".
 */
#include "axes.h"

namespace ptzctl {

const char* DirectionName(zmcentry::Direction direction) {
  switch (direction) {
    case zmcentry::posi:
      return "posi";
    case zmcentry::nega:
      return "nega";
    default:
      return "stop";
  }
}

}  // namespace ptzctl
