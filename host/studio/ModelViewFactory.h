// Where the 3D views come from: OpenCASCADE's, or none in a build without it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

class QWidget;

namespace vel::step {
class Model;
}

namespace studio {

class ModelView;

// The view of the model, or null with the reason when no 3D view can be
// shown here (no display, no OpenGL, a build without the 3D library).
ModelView* MakeModelView(const std::shared_ptr<const vel::step::Model>& iModel, QWidget* iParent,
                         std::string& oWhy);

// By entity path, the product of each instance that the file names with a
// number alone: a person knows the part by its product. Empty in a build
// without the 3D library.
std::unordered_map<std::string, std::string> ProductsOfNumberedInstances(
    const vel::step::Model& iModel);

}  // namespace studio
