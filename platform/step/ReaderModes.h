// What the reader reads of a STEP file: names and colours besides the
// assembly structure and shapes, nothing more (no layers, properties,
// instance styles, tolerances, materials or views).
#pragma once

#include <STEPCAFControl_Reader.hxx>

namespace vel::step {

inline void ReadNamesAndColoursOnly(STEPCAFControl_Reader& ioReader) {
  ioReader.SetNameMode(true);
  ioReader.SetColorMode(true);
  for (auto mode : {&STEPCAFControl_Reader::SetLayerMode, &STEPCAFControl_Reader::SetPropsMode,
                    &STEPCAFControl_Reader::SetSHUOMode, &STEPCAFControl_Reader::SetGDTMode,
                    &STEPCAFControl_Reader::SetMatMode, &STEPCAFControl_Reader::SetViewMode})
    (ioReader.*mode)(false);
}

}  // namespace vel::step
