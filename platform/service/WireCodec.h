// Little-endian fields, counted names and texts: how session frames and the
// records they carry are laid out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vel::wire {

class Writer {
 public:
  void Bytes(std::string_view iBytes) { _out.append(iBytes); }
  void U8(std::uint8_t iValue) { _out.push_back(static_cast<char>(iValue)); }
  void U16(std::uint16_t iValue) { Unsigned(iValue, 2); }
  void U32(std::uint32_t iValue) { Unsigned(iValue, 4); }
  void U64(std::uint64_t iValue) { Unsigned(iValue, 8); }
  void Bool(bool iValue) { U8(iValue ? 1 : 0); }
  void Name(std::string_view iName) {
    U16(static_cast<std::uint16_t>(iName.size()));
    Bytes(iName);
  }
  void Text(std::string_view iText) {
    U32(static_cast<std::uint32_t>(iText.size()));
    Bytes(iText);
  }
  std::string Take() { return std::move(_out); }

 private:
  void Unsigned(std::uint64_t iValue, int iBytes) {
    for (int i = 0; i < iBytes; ++i) _out.push_back(static_cast<char>(iValue >> (8 * i)));
  }
  std::string _out;
};

class Reader {
 public:
  explicit Reader(std::string_view iBytes) : _in(iBytes) {}

  bool Bytes(std::size_t iCount, std::string_view& oBytes) {
    if (_in.size() - _at < iCount) return false;
    oBytes = _in.substr(_at, iCount);
    _at += iCount;
    return true;
  }
  template <class T>
  bool Unsigned(T& oValue) {
    std::string_view bytes;
    if (!Bytes(sizeof(T), bytes)) return false;
    oValue = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      oValue |= static_cast<T>(static_cast<T>(static_cast<unsigned char>(bytes[i])) << (8 * i));
    return true;
  }
  bool Bool(bool& oValue) {
    std::uint8_t value = 0;
    if (!Unsigned(value) || value > 1) return false;
    oValue = value == 1;
    return true;
  }
  bool Name(std::string& oName, std::size_t iMost) {
    std::uint16_t length = 0;
    std::string_view bytes;
    if (!Unsigned(length) || length > iMost || !Bytes(length, bytes)) return false;
    oName.assign(bytes);
    return true;
  }
  bool Text(std::string& oText) {
    std::uint32_t length = 0;
    std::string_view bytes;
    if (!Unsigned(length) || !Bytes(length, bytes)) return false;
    oText.assign(bytes);
    return true;
  }
  // A count of items that take at least iLeastBytes each: one beyond what
  // is left is a lie.
  bool Count(std::uint32_t& oCount, std::size_t iLeastBytes) {
    return Unsigned(oCount) && oCount <= Left() / iLeastBytes;
  }
  std::size_t Left() const { return _in.size() - _at; }

 private:
  std::string_view _in;
  std::size_t _at = 0;
};

}  // namespace vel::wire
