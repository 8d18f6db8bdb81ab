// A STEP model as glTF 2.0 binary (GLB), for viewers that cannot read STEP
// (coreview-web): one node per entity, in the model's order, named as the
// entity and carrying its path (extras.path); each part's shape meshed once
// and shared by every instance of it (a node's matrix places it); the
// entities' colours; the STEP file's SHA-256 in the asset (extras.sha256),
// which ties the GLB to the file it was made from.
#pragma once

#include <string>

#include "vel/step/Model.h"

namespace vel::step {

// The GLB's bytes. Meshes the model's shapes where they have no
// triangulation yet.
std::string ModelGlb(const Model& iModel);

}  // namespace vel::step
