#include "Listing.h"

#include <algorithm>
#include <vector>

#include "Suggest.h"
#include "vel/frame/ShortText.h"

namespace coreview {

void ListDocuments(std::ostream& oOut, const vel::DocumentLibrary& iDocuments) {
  std::size_t nameWidth = 0;
  std::size_t kindWidth = 0;
  const std::vector<std::string> names = iDocuments.Names();
  for (const std::string& name : names) {
    nameWidth = std::max(nameWidth, name.size());
    kindWidth = std::max(kindWidth, iDocuments.Find(name)->kind.size());
  }
  for (const std::string& name : names) {
    const vel::DocumentDefinition& definition = *iDocuments.Find(name);
    const std::size_t entities = vel::Document(definition).EntityCount() - 1;
    oOut << name << std::string(nameWidth - name.size() + 2, ' ') << definition.kind
         << std::string(kindWidth - definition.kind.size() + 2, ' ') << entities
         << (entities == 1 ? " entity\n" : " entities\n");
  }
}

vel::Status ListEntities(std::ostream& oOut, const vel::DocumentLibrary& iDocuments,
                         const std::string& iName) {
  const vel::DocumentDefinition* definition = iDocuments.Find(iName);
  if (!definition)
    return vel::Status::BadInput("unknown document " + vel::Quoted(iName) +
                                 DidYouMean(iName, iDocuments.Names()));
  vel::Document document(*definition);
  const std::size_t count = document.EntityCount() - 1;
  oOut << iName << " (" << definition->kind << "), " << count
       << (count == 1 ? " entity" : " entities") << (count ? ":\n" : "\n");
  // Depth first, without recursion: a tree may be deep.
  std::vector<const vel::Entity*> pending(document.Root().Children().rbegin(),
                                          document.Root().Children().rend());
  while (!pending.empty()) {
    const vel::Entity* entity = pending.back();
    pending.pop_back();
    oOut << "  " << entity->Identifier() << "\n";
    pending.insert(pending.end(), entity->Children().rbegin(), entity->Children().rend());
  }
  return vel::Status();
}

}  // namespace coreview
