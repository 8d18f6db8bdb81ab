// The STEP import on any bytes: a model or a refusal, nothing else may come
// out of it, and a model holds at least one entity. The file's folder does
// not exist: no external reference is read from anywhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vel/step/Import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  const std::string_view bytes(reinterpret_cast<const char*>(iData), iSize);
  const auto imported = vel::step::ImportBytes(bytes, "/nonexistent/fuzz/input.step");
  if (imported && (*imported)->Entities().empty()) __builtin_trap();
  return 0;
}
