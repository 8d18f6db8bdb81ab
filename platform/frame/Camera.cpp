#include "vel/frame/Camera.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "vel/frame/DecimalNumber.h"
#include "vel/frame/ShortText.h"

namespace vel {
namespace {

std::array<double, 3> Minus(const std::array<double, 3>& iA, const std::array<double, 3>& iB) {
  return {iA[0] - iB[0], iA[1] - iB[1], iA[2] - iB[2]};
}

double Length(const std::array<double, 3>& iV) {
  return std::sqrt(iV[0] * iV[0] + iV[1] * iV[1] + iV[2] * iV[2]);
}

std::array<double, 3> Cross(const std::array<double, 3>& iA, const std::array<double, 3>& iB) {
  return {iA[1] * iB[2] - iA[2] * iB[1], iA[2] * iB[0] - iA[0] * iB[2],
          iA[0] * iB[1] - iA[1] * iB[0]};
}

void Append(std::string& ioText, double iValue) {
  char number[32];
  std::snprintf(number, sizeof number, "%.17g", iValue);
  if (!ioText.empty()) ioText += ' ';
  ioText += number;
}

}  // namespace

const char* ProjectionName(Projection iProjection) {
  return iProjection == Projection::Perspective ? "perspective" : "orthographic";
}

std::string EncodeCamera(const Camera& iCamera) {
  std::string text;
  for (const auto* point : {&iCamera.eye, &iCamera.target, &iCamera.up})
    for (double value : *point) Append(text, value);
  text += ' ';
  text += ProjectionName(iCamera.projection);
  Append(text, iCamera.scale);
  return text;
}

Status CheckCamera(const Camera& iCamera) {
  for (const auto* point : {&iCamera.eye, &iCamera.target, &iCamera.up})
    for (double value : *point)
      if (!std::isfinite(value))
        return Status::BadInput("a camera's coordinates are finite numbers");
  if (!std::isfinite(iCamera.scale) || iCamera.scale <= 0)
    return Status::BadInput("a camera's scale is positive");
  if (iCamera.projection == Projection::Perspective && iCamera.scale >= 180)
    return Status::BadInput("a perspective camera's field of view is below 180 degrees");
  const std::array<double, 3> sight = Minus(iCamera.target, iCamera.eye);
  const double sightLength = Length(sight);
  if (sightLength == 0) return Status::BadInput("a camera's eye is not on its target");
  const double upLength = Length(iCamera.up);
  if (upLength == 0 || Length(Cross(sight, iCamera.up)) <= 1e-9 * sightLength * upLength)
    return Status::BadInput("a camera's up is a direction across its line of sight");
  return Status();
}

Expected<Camera> DecodeCamera(std::string_view iText) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < iText.size();) {
    const std::size_t end = std::min(iText.find(' ', at), iText.size());
    if (end > at) words.push_back(iText.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() != 11)
    return Status::BadInput(
        "a camera is EX EY EZ TX TY TZ UX UY UZ orthographic|perspective "
        "SCALE");
  Camera camera;
  std::array<double*, 10> numbers{};
  std::size_t n = 0;
  for (auto* point : {&camera.eye, &camera.target, &camera.up})
    for (double& value : *point) numbers[n++] = &value;
  numbers[9] = &camera.scale;
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string_view word = words[i < 9 ? i : 10];
    const std::optional<double> number = ParseDecimal(word, DecimalForm::General);
    if (!number) return Status::BadInput("not a number in a camera: " + Quoted(word));
    *numbers[i] = *number;
  }
  if (words[9] == "perspective")
    camera.projection = Projection::Perspective;
  else if (words[9] != "orthographic")
    return Status::BadInput("a camera's projection is orthographic or perspective, not " +
                            Quoted(words[9]));
  if (Status checked = CheckCamera(camera); !checked) return checked;
  return camera;
}

}  // namespace vel
