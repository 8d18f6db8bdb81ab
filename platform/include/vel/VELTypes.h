// Basic types shared by the frame and its modules: result codes, booleans,
// export markers.
#pragma once

#include <cstddef>
#include <cstdint>

#define VEL_EXPORT __attribute__((visibility("default")))

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using VELBoolean = unsigned char;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// The cast keeps the top bit as the sign: 0x80004005 becomes -2147467259, which is what FAILED
// tests for.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

inline constexpr bool SUCCEEDED(HRESULT iRc) {
  // S_FALSE (1) also passes, so compare with S_OK where the two must be told apart.
  return iRc >= 0;
}
inline constexpr bool FAILED(HRESULT iRc) {
  return iRc < 0;
}

// VELBoolean is one byte: storing an int flag of 256 in it gives 0.
inline constexpr VELBoolean VELTrue = 1;
inline constexpr VELBoolean VELFalse = 0;
