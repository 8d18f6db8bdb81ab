// The bytes of a message being composed: in place up to kInline, on the heap
// past that, the room kept from one message to the next. A growth that cannot
// have its memory says so instead of throwing: the streamer answers the
// module with a result code.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

namespace vel::detail {

class MessageBuffer {
 public:
  // Room for the common messages (window, workbench, a short selection).
  static constexpr std::size_t kInline = 256;

  MessageBuffer() = default;
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;
  ~MessageBuffer() { FreeHeap(); }

  char* Data() { return _data; }
  std::size_t Size() const { return _size; }
  void Clear() { _size = 0; }

  // Room for iMore bytes past the end; false when the memory cannot be had.
  bool Reserve(std::size_t iMore) { return HasRoom(iMore) || Grow(iMore); }
  bool HasRoom(std::size_t iMore) const { return iMore <= _capacity - _size; }
  // The next iCount bytes, for the caller to write; reserved beforehand.
  char* Extend(std::size_t iCount) {
    char* at = _data + _size;
    _size += iCount;
    return at;
  }
  // Back to the first iSize bytes.
  void Truncate(std::size_t iSize) {
    if (iSize < _size) _size = iSize;
  }
  // Empty, and the heap's room given back when it is larger than iKeep.
  void Reset(std::size_t iKeep) {
    _size = 0;
    if (_capacity > iKeep && _data != _inPlace) {
      FreeHeap();
      _data = _inPlace;
      _capacity = kInline;
    }
  }

 private:
  [[gnu::noinline]] bool Grow(std::size_t iMore) {
    if (iMore > static_cast<std::size_t>(-1) / 4 - _size) return false;
    std::size_t capacity = 2 * _capacity;
    if (capacity < _size + iMore) capacity = _size + iMore;
    auto* grown = static_cast<char*>(::operator new(capacity, std::nothrow));
    if (!grown) return false;
    std::memcpy(grown, _data, _size);
    FreeHeap();
    _data = grown;
    _capacity = capacity;
    return true;
  }
  void FreeHeap() {
    if (_data != _inPlace) ::operator delete(_data);
  }

  char* _data = _inPlace;
  std::size_t _size = 0;
  std::size_t _capacity = kInline;
  char _inPlace[kInline] = {};
};

}  // namespace vel::detail
