// Built without OpenCASCADE's 3D library: documents show their tree alone.
#include "ModelViewFactory.h"

namespace studio {

ModelView* MakeModelView(const std::shared_ptr<const vel::step::Model>&, QWidget*,
                         std::string& oWhy) {
  oWhy = "this coreview-studio was built without the 3D view (OpenCASCADE)";
  return nullptr;
}

std::unordered_map<std::string, std::string> ProductsOfNumberedInstances(const vel::step::Model&) {
  return {};
}

}  // namespace studio
