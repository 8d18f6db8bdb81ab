#include "vel/frame/Document.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "frame/ShortNames.h"
#include "vel/frame/ShortText.h"

namespace vel {

Entity::Entity(Document& iDocument, Entity* iParent, std::string iName)
    : _document(iDocument), _parent(iParent), _name(std::move(iName)) {}

std::string Entity::Identifier() const {
  std::size_t size = _name.size();
  for (const Entity* above = _parent; above; above = above->_parent)
    size += above->_name.size() + 1;
  std::string identifier(size, '/');
  std::size_t end = size;
  for (const Entity* entity = this; entity; entity = entity->_parent) {
    end -= entity->_name.size();
    std::copy(entity->_name.begin(), entity->_name.end(),
              identifier.begin() + static_cast<std::ptrdiff_t>(end));
    if (end > 0) --end;  // the slash before it
  }
  return identifier;
}

using detail::SameShortText;

namespace {

std::uint64_t Load(const char* iBytes, std::size_t iCount) {
  return detail::LoadWord(iBytes, iCount);
}

}  // namespace

// Names are short: one multiply round per 8 bytes (the last 1 to 8 read in
// at most two loads), then a final mix so that the low bits, which pick the
// slot, depend on every byte.
std::size_t Entity::NameHash(std::string_view iName) {
  constexpr std::uint64_t kMultiplier = 0xff51afd7ed558ccdull;
  const char* bytes = iName.data();
  std::size_t left = iName.size();
  std::uint64_t hash = 0x9e3779b97f4a7c15ull ^ left;
  const auto round = [&hash](std::uint64_t iWord) {
    hash = (hash ^ iWord) * kMultiplier;
    hash ^= hash >> 32;
  };
  for (; left > 8; bytes += 8, left -= 8) round(Load(bytes, 8));
  if (left >= 4)
    round(Load(bytes, 4) | Load(bytes + left - 4, 4) << 32);
  else if (left > 0)
    round(Load(bytes, 1) | Load(bytes + left / 2, 1) << 8 | Load(bytes + left - 1, 1) << 16);
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return static_cast<std::size_t>(hash);
}

Entity* Entity::FindChild(std::string_view iName) const {
  return _byName.empty() ? nullptr : FindChild(iName, NameHash(iName));
}

Entity* Entity::FindChild(std::string_view iName, std::size_t iHash) const {
  if (_byName.empty()) return nullptr;
  const std::size_t mask = _byName.size() - 1;
  for (std::size_t at = iHash & mask;; at = (at + 1) & mask) {
    const Slot& slot = _byName[at];
    if (!slot.entity) return nullptr;
    if (slot.hash == iHash && SameShortText(slot.entity->Name(), iName)) return slot.entity;
  }
}

Entity& Entity::AddChild(const std::string& iName) {
  if (Entity* existing = FindChild(iName)) return *existing;
  const auto place = [](auto& ioSlots, const Slot& iSlot) {
    const std::size_t mask = ioSlots.size() - 1;
    std::size_t at = iSlot.hash & mask;
    while (ioSlots[at].entity) at = (at + 1) & mask;
    ioSlots[at] = iSlot;
  };
  // Room first: an allocation refused leaves the tree as it was.
  if (2 * (_children.size() + 1) > _byName.size()) {
    decltype(_byName) slots(std::max<std::size_t>(8, 2 * _byName.size()));
    for (const Slot& slot : _byName)
      if (slot.entity) place(slots, slot);
    _byName = std::move(slots);
  }
  if (_children.size() == _children.capacity())
    _children.reserve(std::max<std::size_t>(4, 2 * _children.capacity()));
  Entity& child = _document._entities.emplace_back(_document, this, iName);
  _children.push_back(&child);
  place(_byName, {NameHash(child.Name()), &child});
  return child;
}

Status CheckEntityName(std::string_view iName) {
  if (iName.empty()) return Status::BadInput("empty name");
  if (iName.size() > 256) return Status::BadInput("name longer than 256 characters");
  for (char c : iName) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/') return Status::BadInput("name contains '/'");
    if (std::isspace(u) || std::iscntrl(u))
      return Status::BadInput("name contains white space or a control character");
  }
  return Status();
}

namespace {

Status CheckChain(std::string_view iChain) {
  std::string_view rest = iChain;
  while (true) {
    const auto slash = rest.find('/');
    if (Status checked = CheckEntityName(rest.substr(0, slash)); !checked) return checked;
    if (slash == std::string_view::npos) return Status();
    rest.remove_prefix(slash + 1);
  }
}

constexpr std::size_t kWholeDocument = static_cast<std::size_t>(-1);

// Why a definition is refused, and the entity at fault (kWholeDocument for
// its name or kind); no reason when it is good.
struct Refusal {
  std::string why;
  std::size_t entity = kWholeDocument;
};

Refusal Refuse(const DocumentDefinition& iDefinition) {
  if (Status checked = CheckEntityName(iDefinition.name); !checked)
    return {"document " + checked.Why()};
  if (iDefinition.kind.empty() ||
      !std::all_of(iDefinition.kind.begin(), iDefinition.kind.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
    return {"document kind must be letters and digits"};
  std::unordered_set<std::string_view> given;
  given.reserve(iDefinition.entities.size());
  for (std::size_t i = 0; i < iDefinition.entities.size(); ++i) {
    const std::string& chain = iDefinition.entities[i];
    if (Status checked = CheckChain(chain); !checked)
      return {"entity " + Quoted(chain) + ": " + checked.Why(), i};
    if (!given.insert(chain).second) return {"entity " + Quoted(chain) + " is given twice", i};
  }
  return {};
}

}  // namespace

Status CheckDefinition(const DocumentDefinition& iDefinition) {
  Refusal refusal = Refuse(iDefinition);
  return refusal.why.empty() ? Status() : Status::BadInput(std::move(refusal.why));
}

Document::Document(const DocumentDefinition& iDefinition) : _kind(iDefinition.kind) {
  _entities.emplace_back(*this, nullptr, iDefinition.name);
  for (const std::string& chain : iDefinition.entities) {
    Entity* entity = &Root();
    std::string_view rest = chain;
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      entity = &entity->AddChild(std::string(rest.substr(0, slash)));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
}

Entity* Document::Resolve(std::string_view iIdentifier) {
  const auto slash = iIdentifier.find('/');
  if (iIdentifier.substr(0, slash) != Name()) return nullptr;
  Entity* entity = &Root();
  if (slash == std::string_view::npos) return entity;
  std::string_view rest = iIdentifier.substr(slash + 1);
  while (entity) {
    const auto next = rest.find('/');
    entity = entity->FindChild(rest.substr(0, next));
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return entity;
}

std::vector<const Entity*> Document::ChainTo(const Entity& iEntity) {
  std::vector<const Entity*> chain;
  for (const Entity* entity = &iEntity; entity; entity = entity->Parent()) chain.push_back(entity);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

Status DocumentLibrary::Define(DocumentDefinition iDefinition) {
  if (Status checked = CheckDefinition(iDefinition); !checked) return checked;
  std::string name = iDefinition.name;
  _definitions.insert_or_assign(std::move(name), std::move(iDefinition));
  return Status();
}

const DocumentDefinition* DocumentLibrary::Find(std::string_view iName) const {
  auto it = _definitions.find(iName);
  return it == _definitions.end() ? nullptr : &it->second;
}

std::vector<std::string> DocumentLibrary::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, definition] : _definitions) names.push_back(name);
  return names;
}

Status DocumentLibrary::LoadFile(const std::filesystem::path& iFile) {
  std::ifstream in(iFile);
  if (!in) return Status::Failed(iFile.string() + ": cannot be read");
  DocumentDefinition definition;
  int headerLine = 0;
  std::vector<int> entityLines;  // the line of each entity
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const auto refused = [&](const std::string& iWhy) {
      return Status::BadInput(iFile.string() + ":" + std::to_string(number) + ": " + iWhy);
    };
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    if (headerLine == 0) {
      if (first != "document" || !(words >> definition.name >> definition.kind))
        return refused("expected 'document NAME KIND'");
      headerLine = number;
    } else {
      definition.entities.push_back(first);
      entityLines.push_back(number);
    }
    std::string extra;
    if (words >> extra && extra[0] != '#') return refused("unexpected " + Quoted(extra));
  }
  if (headerLine == 0) return Status::BadInput(iFile.string() + ": no 'document NAME KIND' line");
  if (Refusal refusal = Refuse(definition); !refusal.why.empty()) {
    const int number = refusal.entity == kWholeDocument ? headerLine : entityLines[refusal.entity];
    return Status::BadInput(iFile.string() + ":" + std::to_string(number) + ": " + refusal.why);
  }
  return Define(std::move(definition));
}

Status DocumentLibrary::LoadDirectory(const std::filesystem::path& iFolder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(iFolder, error))
    if (entry.path().extension() == ".veldoc") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files)
    if (Status loaded = LoadFile(file); !loaded) return loaded;
  return Status();
}

}  // namespace vel
