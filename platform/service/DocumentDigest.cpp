#include "vel/service/DocumentDigest.h"

#include "vel/frame/ShortText.h"

namespace vel::rules {
namespace {

// Enough of a digest for a person to compare two.
std::string Short(std::string_view iDigest) {
  return std::string(iDigest.substr(0, 16));
}

}  // namespace

std::string DigestOf(const Participant& iParticipant, std::string_view iDocument) {
  const DocumentDefinition* definition = iParticipant.Library().Find(iDocument);
  return definition ? definition->digest : std::string();
}

std::string SharedDocumentProblem(const Participant& iParticipant, std::string_view iDocument,
                                  std::string_view iDigest) {
  const DocumentDefinition* mine = iParticipant.Library().Find(iDocument);
  const std::string name = "document " + Quoted(iDocument);
  if (!mine) {
    if (iDigest.empty()) return name + " is unknown here";
    return name + " is missing here (the leader's is read from a file, SHA-256 " + Short(iDigest) +
           "...; open a copy of that file with --document FILE)";
  }
  if (mine->digest == iDigest) return "";
  if (iDigest.empty()) return name + " here is read from a file, the leader's is not";
  if (mine->digest.empty()) return name + " here is not read from a file, the leader's is";
  return name + " differs from the leader's: this copy's SHA-256 is " + Short(mine->digest) +
         "..., the leader's " + Short(iDigest) + "...";
}

}  // namespace vel::rules
