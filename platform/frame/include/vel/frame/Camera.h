// Where a 3D view looks from: the camera that the leader's view carries to
// the observers' views of the same window, and its text form on the wire and
// in scripts.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "vel/frame/Status.h"

namespace vel {

enum class Projection { Orthographic, Perspective };

struct Camera {
  std::array<double, 3> eye{0, 0, 1};
  std::array<double, 3> target{0, 0, 0};
  std::array<double, 3> up{0, 1, 0};
  Projection projection = Projection::Orthographic;
  // Orthographic: the height of the world that the view shows; perspective:
  // the vertical field of view, in degrees.
  double scale = 1;
  friend bool operator==(const Camera&, const Camera&) = default;
};

const char* ProjectionName(Projection iProjection);  // "orthographic", "perspective"

// "EX EY EZ TX TY TZ UX UY UZ PROJECTION SCALE", numbers as exact as doubles.
std::string EncodeCamera(const Camera& iCamera);
// Why not, for text that is not one sound camera: numbers that are not
// finite, the eye on the target, an up of no length or along the line of
// sight, a scale that is not positive (or a field of view past 179 degrees).
Expected<Camera> DecodeCamera(std::string_view iText);
// The same check for a camera made otherwise.
Status CheckCamera(const Camera& iCamera);

}  // namespace vel
