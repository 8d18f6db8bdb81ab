#include "vel/service/SecretMemory.h"

#include <openssl/crypto.h>

#include <new>

namespace vel {
namespace {

// Room for the keys of a leader's thousand observers many times over, and for
// what OpenSSL keeps there of its own.
constexpr std::size_t kHeapBytes = std::size_t{1} << 20;
constexpr int kSmallest = 32;

void SetUp() {
  // Set up once, before the first secret; fails only when the system gives
  // no memory to map, and OpenSSL's allocations are then plain ones.
  static const bool done = CRYPTO_secure_malloc_initialized() != 0 ||
                           CRYPTO_secure_malloc_init(kHeapBytes, kSmallest) != 0;
  static_cast<void>(done);
}

}  // namespace

void* AllocateSecret(std::size_t iBytes) {
  SetUp();
  void* memory = OPENSSL_secure_zalloc(iBytes);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void FreeSecret(void* iMemory, std::size_t iBytes) {
  OPENSSL_secure_clear_free(iMemory, iBytes);
}

}  // namespace vel
