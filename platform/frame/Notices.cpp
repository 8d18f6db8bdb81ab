#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "objectmodel/PlatformMeta.h"
#include "vel/VELDlgNotify.h"
#include "vel/frame/Participant.h"
#include "vel/frame/Settings.h"

VEL_DEFINE_PLATFORM_CLASS(VELDlgNotify, VELBaseUnknown)

VELDlgNotify::VELDlgNotify(VELBaseUnknown* /*iParent*/, const char* iName, unsigned int iStyle)
    : _name(iName ? iName : ""), _style(iStyle) {}

VELDlgNotify::~VELDlgNotify() = default;

void VELDlgNotify::DisplayBlocked(const VELUnicodeString& iMessage,
                                  const VELUnicodeString& iTitle) {
  if (vel::Participant* participant = vel::Participant::Current())
    participant->ShowNotice({_name, iTitle.Str(), iMessage.Str()});
}

void VELDlgNotify::RequestDelayedDestruction() {
  if (vel::Participant* participant = vel::Participant::Current())
    participant->DestroyLater(this);
  else
    Release();
}

namespace {

using Catalog = std::map<std::string, std::string, std::less<>>;

std::string Trim(const std::string& iText) {
  const auto first = iText.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return iText.substr(first, iText.find_last_not_of(" \t\r") - first + 1);
}

// Catalog files: <resources>/msgcatalog/<name>.velmsg, one "Key = text" a line.
Catalog Load(const std::filesystem::path& iFile) {
  Catalog catalog;
  std::ifstream in(iFile);
  for (std::string line; std::getline(in, line);) {
    const std::string text = Trim(line);
    const auto equals = text.find('=');
    if (text.empty() || text[0] == '#' || equals == std::string::npos) continue;
    catalog.insert_or_assign(Trim(text.substr(0, equals)), Trim(text.substr(equals + 1)));
  }
  return catalog;
}

const Catalog* Find(const std::string& iName) {
  // A catalog name is a plain word: it must not lead anywhere else on disk.
  if (iName.empty() || !std::all_of(iName.begin(), iName.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
      }))
    return nullptr;
  // Read once per file: a resource folder set later has catalogs of its own.
  static std::map<std::string, Catalog, std::less<>> loaded;
  const std::filesystem::path file = vel::ResourceDirectory() / "msgcatalog" / (iName + ".velmsg");
  auto it = loaded.find(file.string());
  if (it == loaded.end()) it = loaded.emplace(file.string(), Load(file)).first;
  return &it->second;
}

}  // namespace

VELUnicodeString VELMsgCatalog::BuildMessage(const VELString& iCatalog, const VELString& iKey,
                                             const VELUnicodeString* iParameters, int iCount,
                                             const VELUnicodeString& iDefault,
                                             void* /*iReserved*/) {
  const Catalog* catalog = Find(iCatalog.Str());
  if (!catalog) return iDefault;
  auto it = catalog->find(iKey.Str());
  if (it == catalog->end()) return iDefault;
  // Parameters replace /P1, /P2...; the text is never used as a format.
  std::string text = it->second;
  for (int i = iCount; iParameters && i >= 1; --i) {
    const std::string marker = "/P" + std::to_string(i);
    for (auto at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + iParameters[i - 1].Str().size()))
      text.replace(at, marker.size(), iParameters[i - 1].Str());
  }
  return VELUnicodeString(std::move(text));
}
