// Files that hold secrets (passwords, tokens, keys, invites), handled as a
// careful program handles keys: refused when others may read or change them,
// with the chmod that mends it; made readable by their owner only; their
// content never in a message. And files that say whom to trust, refused when
// others may change them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vel/frame/Status.h"
#include "vel/service/SecretMemory.h"

namespace coreview {

// Fails naming the file (never its content) when it cannot be read, or when
// its group or others have any permission on it.
vel::Status CheckPrivateFile(const std::filesystem::path& iFile, const std::string& iWhat);
// For a file that says whom to trust (a config file, a CA), as ssh judges
// its own: fails naming the file, and what mends it,
// when it cannot be read, or when anyone but its owner (this user, or root)
// may change it: its group or others may write it, another user owns it, or
// a folder on its way is another user's, or its group or others may write
// it without the sticky bit (which keeps them from replacing what is not
// theirs).
vel::Status CheckTrustedFile(const std::filesystem::path& iFile, const std::string& iWhat);
// The first line of such a file, without its line end and blanks after
// it, read into secret memory and nowhere else (no stream's buffer).
vel::Expected<vel::SecretText> ReadSecretFile(const std::filesystem::path& iFile,
                                              const std::string& iWhat);
// The next line of input iFd the same way, read a byte at a time: what
// follows it is left to whoever reads iFd next.
vel::SecretText ReadSecretLine(int iFd);
// Writes iText into a new file that only its owner may read; refuses to
// replace a file that is there.
vel::Status WritePrivateFile(const std::filesystem::path& iFile, std::string_view iText);

}  // namespace coreview
