// What the leader stores for browsers that cannot read the documents' files
// (the model of a STEP document): encrypted and authenticated (AES-256-GCM)
// under the session's "model" key, so that whatever stores or carries it
// holds only ciphertext, and only the session's participants can read it.
// Laid out as WebCrypto takes it: a 12-byte nonce, the ciphertext, the tag.
#pragma once

#include <string>
#include <string_view>

#include "vel/frame/Status.h"
#include "vel/service/SessionKeys.h"

namespace vel {

Expected<std::string> SealModel(const SessionSecret& iSecret, std::string_view iSession,
                                std::string_view iBytes);
// The bytes, or why not: not sealed by that session's key, or damaged.
Expected<std::string> OpenModel(const SessionSecret& iSecret, std::string_view iSession,
                                std::string_view iSealed);

}  // namespace vel
