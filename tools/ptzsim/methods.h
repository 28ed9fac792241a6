#ifndef PTZSIM_METHODS_H_
#define PTZSIM_METHODS_H_

#include <array>
#include <optional>
#include <string_view>

namespace ptzsim {

// The driver's methods, in the order in which the service declares them.
enum class Method { kPan, kTilt, kZoom, kFocus, kLight, kReset };
inline constexpr std::array<std::string_view, 6> kMethodNames = {
    "zmcPan", "zmcTilt", "zmcZoom", "zmcFocus", "zmcLight", "zmcReset"};

std::string_view MethodName(Method method);
std::optional<Method> MethodFromName(std::string_view name);

}  // namespace ptzsim

#endif  // PTZSIM_METHODS_H_
