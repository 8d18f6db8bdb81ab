// Where the 3D views come from: OpenCASCADE's, or none in a build without it.
#pragma once

#include <memory>
#include <string>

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

}  // namespace studio
