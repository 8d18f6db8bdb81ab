#include "ExternalReferences.h"

#include <STEPConstruct_ExternRefs.hxx>
#include <STEPControl_Reader.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepBasic_ProductDefinitionFormation.hxx>
#include <TCollection_HAsciiString.hxx>

#include <algorithm>

#include "SignalsAsFailures.h"
#include "vel/step/EntityNames.h"
#include "vel/step/Import.h"

namespace vel::step {
namespace {

// The name of the product a definition is of, or null.
opencascade::handle<TCollection_HAsciiString> ProductName(
    const opencascade::handle<StepBasic_ProductDefinition>& iDefinition) {
  if (iDefinition.IsNull() || iDefinition->Formation().IsNull() ||
      iDefinition->Formation()->OfProduct().IsNull())
    return nullptr;
  return iDefinition->Formation()->OfProduct()->Name();
}

// A name that stays in the folder of the file that names it.
bool StaysBeside(const std::filesystem::path& iName) {
  if (iName.empty() || iName.is_absolute() || iName.has_root_name() || iName.has_root_directory())
    return false;
  return std::none_of(iName.begin(), iName.end(),
                      [](const std::filesystem::path& iPart) { return iPart == ".."; });
}

// Whether iPath is below iFolder, both resolved.
bool IsBelow(const std::filesystem::path& iPath, const std::filesystem::path& iFolder) {
  const auto [folderEnd, pathAt] =
      std::mismatch(iFolder.begin(), iFolder.end(), iPath.begin(), iPath.end());
  return folderEnd == iFolder.end() && pathAt != iPath.end();
}

std::string ChainText(const std::vector<std::filesystem::path>& iChain,
                      const std::filesystem::path& iLast) {
  std::string text;
  for (const std::filesystem::path& file : iChain)
    text += Printable(file.filename().string()) + " -> ";
  return text + Printable(iLast.filename().string());
}

}  // namespace

Expected<ExternalReferences> ExternalReferences::Check(const Handle(XSControl_WorkSession) &
                                                           iSession,
                                                       const std::filesystem::path& iFile,
                                                       const std::string& iShown) {
  ExternalReferences references;
  std::vector<std::filesystem::path> chain{std::filesystem::weakly_canonical(iFile)};
  if (Status scanned = references.Scan(iSession, iFile, iShown, chain); !scanned) return scanned;
  return references;
}

Status ExternalReferences::Scan(const Handle(XSControl_WorkSession) & iSession,
                                const std::filesystem::path& iFile, const std::string& iShown,
                                std::vector<std::filesystem::path>& ioChain) {
  const auto refused = [&iShown](const std::string& iReason) {
    return Status::BadInput(iShown + ": " + iReason);
  };
  _scanned.insert(ioChain.back());
  // Where OpenCASCADE looks for what the file names, links resolved.
  const std::filesystem::path folder = std::filesystem::weakly_canonical(iFile.parent_path());
  STEPConstruct_ExternRefs references(iSession);
  Guarded([&] { references.LoadExternRefs(); });
  for (int i = 1; i <= references.NbExternRefs(); ++i) {
    // Damaged references dereference null.
    const char* written = nullptr;
    Handle(TCollection_HAsciiString) product;
    Guarded([&] {
      written = references.FileName(i);
      product = ProductName(references.ProdDef(i));
    });
    const std::string name = written ? written : "";
    const std::filesystem::path relative(name);
    const std::string shown = "external reference '" + Printable(name) + "'";
    const std::string where =
        ioChain.size() > 1 ? " (in " + Printable(iFile.filename().string()) + ")" : std::string();
    if (!StaysBeside(relative))
      return refused(shown + where + " leaves the file's folder: only files beside it are read");
    const std::filesystem::path target = (iFile.parent_path() / relative).lexically_normal();
    // OpenCASCADE follows links: the file they lead to must be in the folder too.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
    if (error) return refused(shown + where + " cannot be followed (" + error.message() + ")");
    if (!IsBelow(resolved, folder))
      return refused(shown + where +
                     " leads out of the file's folder through a link: only files beside it are "
                     "read");
    if (std::find(ioChain.begin(), ioChain.end(), resolved) != ioChain.end())
      return refused("external references form a cycle: " + ChainText(ioChain, target));
    const auto status = std::filesystem::status(target, error);
    const bool exists = std::filesystem::exists(status);
    if (exists && !std::filesystem::is_regular_file(status))
      return refused(shown + where + " is not a regular file");

    auto known = std::find_if(_references.begin(), _references.end(),
                              [&](const Reference& iKnown) { return iKnown.target == target; });
    if (known == _references.end())
      known = _references.insert(_references.end(), Reference{name, iFile, target, exists, {}});
    if (!product.IsNull() && product->Length() > 0) known->products.insert(product->ToCString());

    if (!exists || _scanned.count(resolved)) continue;
    STEPControl_Reader nested;
    IFSelect_ReturnStatus read = IFSelect_RetVoid;
    Guarded([&] { read = nested.ReadFile(target.c_str()); });
    // One that cannot be read stays unread: the transfer says so.
    if (read != IFSelect_RetDone) continue;
    ioChain.push_back(resolved);
    if (Status scanned = Scan(nested.WS(), target, iShown, ioChain); !scanned) return scanned;
    ioChain.pop_back();
  }
  return Status();
}

std::vector<ExternalReferences::Unread> ExternalReferences::UnreadAfter(
    const STEPCAFControl_Reader& iReader) const {
  std::vector<Unread> unread;
  for (const Reference& reference : _references) {
    std::string reason;
    if (!reference.exists) {
      reason = "not found beside " + Printable(reference.referrer.filename().string());
    } else {
      Handle(STEPCAFControl_ExternFile) file;
      const bool read = iReader.ExternFiles().Find(reference.name.c_str(), file) &&
                        !file.IsNull() && file->GetLoadStatus() == IFSelect_RetDone;
      if (read) continue;
      reason = "cannot be read as STEP";
    }
    unread.push_back({{reference.name, reason}, reference.products});
  }
  return unread;
}

}  // namespace vel::step
