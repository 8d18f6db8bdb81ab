#include "vel/step/Import.h"

#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressScope.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Iterator.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <mutex>
#include <new>
#include <streambuf>

#include "ExternalReferences.h"
#include "QuietMessages.h"
#include "ReaderModes.h"
#include "SignalsAsFailures.h"
#include "vel/step/Digest.h"
#include "vel/step/EntityNames.h"

namespace vel::step {
namespace {

// Deeper nesting than any real assembly has: what goes past it is a cycle.
constexpr std::size_t kMaxDepth = 1000;

std::mutex importing;

// The label's name as read (UTF-16), empty when it has none.
std::u16string_view NameOf(const TDF_Label& iLabel) {
  Handle(TDataStd_Name) name;
  if (!iLabel.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  const TCollection_ExtendedString& text = name->Get();
  return {text.ToExtString(), static_cast<std::size_t>(text.Length())};
}

// Instances written without a name carry one that the writer made from a
// label entry, "=>[0:1:1:2]": no name of the file's own.
bool IsMadeUp(std::u16string_view iName) {
  return iName.starts_with(u"=>[") && iName.ends_with(u"]");
}

bool IsEmpty(const TopoDS_Shape& iShape) {
  return iShape.IsNull() || !TopoDS_Iterator(iShape).More();
}

// A size in the largest unit it reaches, rounded up.
std::string SizeText(std::uintmax_t iBytes) {
  const auto rounded = [iBytes](int iShift) {
    return std::to_string((iBytes + (std::uintmax_t{1} << iShift) - 1) >> iShift);
  };
  if (iBytes >= std::uintmax_t{1} << 20) return rounded(20) + " MiB";
  if (iBytes >= std::uintmax_t{1} << 10) return rounded(10) + " KiB";
  return std::to_string(iBytes) + " bytes";
}

std::string TooLarge(std::uintmax_t iBytes, std::uintmax_t iLimit) {
  return "is " + SizeText(iBytes) + ": files over " + SizeText(iLimit) + " are not read";
}

// The entities of the assembly tree, parents before their children, each
// one's children in the file's order and named among themselves.
class TreeBuilder {
 public:
  TreeBuilder(const Handle(TDocStd_Document) & iDocument, std::string iName)
      : _shapes(XCAFDoc_DocumentTool::ShapeTool(iDocument->Main())),
        _colours(XCAFDoc_DocumentTool::ColorTool(iDocument->Main())),
        _name(std::move(iName)) {}

  Expected<std::vector<ModelEntity>> Build() {
    TDF_LabelSequence roots;
    _shapes->GetFreeShapes(roots);
    SiblingNames names;
    for (const TDF_Label& root : roots)
      Add(TDF_Label(), root, kNoParent, XCAFDoc_ShapeTool::GetShape(root), names, 1);
    while (!_pending.empty()) {
      const Pending pending = _pending.back();
      _pending.pop_back();
      if (pending.depth >= kMaxDepth)
        return Status::BadInput("assemblies nested deeper than " + std::to_string(kMaxDepth) +
                                " levels");
      Expand(pending);
    }
    return std::move(_entities);
  }

 private:
  struct Pending {
    std::size_t entity;
    TDF_Label product;
    std::size_t depth;
  };

  void Expand(const Pending& iPending) {
    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(iPending.product, components);
    const TopLoc_Location frame = _entities[iPending.entity].shape.Location();
    SiblingNames names;
    const std::size_t first = _pending.size();
    for (const TDF_Label& component : components) {
      TDF_Label product;
      if (!XCAFDoc_ShapeTool::GetReferredShape(component, product)) continue;
      const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(product).Moved(
          frame * XCAFDoc_ShapeTool::GetLocation(component));
      Add(component, product, iPending.entity, shape, names, iPending.depth + 1);
    }
    // Depth first, in order: the first child comes off the stack first.
    std::reverse(_pending.begin() + static_cast<std::ptrdiff_t>(first), _pending.end());
  }

  void Add(const TDF_Label& iInstance, const TDF_Label& iProduct, std::size_t iParent,
           const TopoDS_Shape& iShape, SiblingNames& ioNames, std::size_t iDepth) {
    ModelEntity entity;
    const std::u16string_view product = NameOf(iProduct);
    entity.product = ToUtf8(product);
    entity.kind = XCAFDoc_ShapeTool::IsAssembly(iProduct) ? EntityKind::Assembly : EntityKind::Part;
    std::u16string_view instance = iInstance.IsNull() ? std::u16string_view() : NameOf(iInstance);
    if (IsMadeUp(instance)) instance = {};
    std::string name = CleanName(instance);
    if (name.empty()) name = CleanName(product);
    if (name.empty()) name = entity.kind == EntityKind::Assembly ? "Assembly" : "Part";
    entity.name = ioNames.Claim(std::move(name));
    const std::string& parentPath = iParent == kNoParent ? _name : _entities[iParent].path;
    entity.path = parentPath + "/" + entity.name;
    entity.shape = iShape;
    entity.colour = ColourOf(iInstance, iProduct);
    entity.parent = iParent;
    const std::size_t index = _entities.size();
    if (iParent != kNoParent) _entities[iParent].children.push_back(index);
    if (entity.kind == EntityKind::Assembly) _pending.push_back({index, iProduct, iDepth});
    _entities.push_back(std::move(entity));
  }

  std::optional<Quantity_Color> ColourOf(const TDF_Label& iInstance, const TDF_Label& iProduct) {
    Quantity_Color colour;
    for (const TDF_Label& label : {iInstance, iProduct}) {
      if (label.IsNull()) continue;
      for (XCAFDoc_ColorType type : {XCAFDoc_ColorSurf, XCAFDoc_ColorGen, XCAFDoc_ColorCurv})
        if (_colours->GetColor(label, type, colour)) return colour;
    }
    return std::nullopt;
  }

  Handle(XCAFDoc_ShapeTool) _shapes;
  Handle(XCAFDoc_ColorTool) _colours;
  std::string _name;
  std::vector<ModelEntity> _entities;
  std::vector<Pending> _pending;
};

// An XCAF document of the application for as long as it lives.
class XcafDocument {
 public:
  XcafDocument() : _application(XCAFApp_Application::GetApplication()) {
    _application->NewDocument("MDTV-XCAF", _document);
  }
  XcafDocument(const XcafDocument&) = delete;
  XcafDocument& operator=(const XcafDocument&) = delete;
  ~XcafDocument() { _application->Close(_document); }
  Handle(TDocStd_Document) & Get() { return _document; }

 private:
  Handle(XCAFApp_Application) _application;
  Handle(TDocStd_Document) _document;
};

// How the import goes, told as one fraction: the reader's pass through the
// bytes, then the transfer of what it read, which takes about half as long.
constexpr double kReadShare = 2.0 / 3.0;

// The bytes as the reader's stream, in pieces, telling how far it has read.
class ProgressBuffer final : public std::streambuf {
 public:
  ProgressBuffer(std::string_view iBytes, const std::function<void(double)>& iTell,
                 const std::function<bool()>& iCancelled)
      : _bytes(iBytes), _tell(iTell), _cancelled(iCancelled) {}

 protected:
  int_type underflow() override {
    // Cancelled: the stream ends here, and the read fails.
    if (_next >= _bytes.size() || (_cancelled && _cancelled())) return traits_type::eof();
    constexpr std::size_t kPiece = std::size_t{1} << 18;
    const std::size_t length = std::min(kPiece, _bytes.size() - _next);
    // The stream only reads: its pointers are not written through.
    char* begin = const_cast<char*>(_bytes.data() + _next);
    setg(begin, begin, begin + length);
    _next += length;
    if (_tell) _tell(kReadShare * static_cast<double>(_next) / static_cast<double>(_bytes.size()));
    return traits_type::to_int_type(*begin);
  }

 private:
  std::string_view _bytes;
  const std::function<void(double)>& _tell;
  const std::function<bool()>& _cancelled;
  std::size_t _next = 0;
};

// The transfer's progress, after the read's share.
class TransferProgress final : public Message_ProgressIndicator {
 public:
  TransferProgress(const std::function<void(double)>& iTell,
                   const std::function<bool()>& iCancelled)
      : _tell(iTell), _cancelled(iCancelled) {}

  Standard_Boolean UserBreak() override { return _cancelled && _cancelled(); }

 protected:
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {
    if (_tell) _tell(kReadShare + (1 - kReadShare) * GetPosition());
  }

 private:
  const std::function<void(double)>& _tell;
  const std::function<bool()>& _cancelled;
};

std::string ReadFailure(std::string_view iBytes, const std::string& iDetail) {
  std::string_view start = iBytes.substr(0, 256);
  if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
  while (!start.empty() &&
         (start.front() == ' ' || (start.front() >= '\t' && start.front() <= '\r')))
    start.remove_prefix(1);
  std::string reason = start.starts_with("ISO-10303-21") ? "is a damaged or incomplete STEP file"
                                                         : "is not a STEP file";
  if (!iDetail.empty()) reason += " (" + Printable(iDetail) + ")";
  return reason;
}

// A descriptor closed when it goes.
struct OpenFile {
  explicit OpenFile(int iDescriptor) : descriptor(iDescriptor) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(descriptor); }
  int descriptor;
};

Status Refused(const std::string& iShown, const std::string& iReason) {
  return Status::BadInput(iShown + ": " + iReason);
}

// Memory ran out while it was read: the file may well be sound.
Status OutOfMemory(const std::string& iShown) {
  return Status::Failed(iShown + ": needs more memory than there is to read it");
}

std::string CannotBeRead(int iError) {
  return std::string("cannot be read (") + std::strerror(iError) + ")";
}

// The file's bytes. It is opened before it is looked at, so that what is
// checked is what is read, and read to its end: the size that the file
// system tells is a first guess only (a file changes while it is read, one of
// /proc says 0), and nothing is kept past the limit.
Expected<std::string> ReadWhole(const std::filesystem::path& iFile, const std::string& iShown,
                                std::uintmax_t iLimit) {
  const OpenFile file(open(iFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.descriptor < 0) return Refused(iShown, CannotBeRead(errno));
  struct stat status {};
  if (fstat(file.descriptor, &status) != 0) return Refused(iShown, CannotBeRead(errno));
  if (S_ISDIR(status.st_mode)) return Refused(iShown, "is a folder, not a STEP file");
  if (!S_ISREG(status.st_mode)) return Refused(iShown, "is not a regular file");
  const auto told = static_cast<std::uintmax_t>(status.st_size);
  if (told > iLimit) return Refused(iShown, TooLarge(told, iLimit));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(told));
  std::array<char, 1 << 16> chunk;
  for (;;) {
    const ssize_t got = read(file.descriptor, chunk.data(), chunk.size());
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Refused(iShown, CannotBeRead(errno));
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
    if (bytes.size() > iLimit) {
      // It grew while it was read: as large as it is now, when that is known.
      std::uintmax_t size = bytes.size();
      if (fstat(file.descriptor, &status) == 0)
        size = std::max(size, static_cast<std::uintmax_t>(status.st_size));
      return Refused(iShown, TooLarge(size, iLimit));
    }
  }
}

Expected<std::shared_ptr<const Model>> Read(std::string_view iBytes,
                                            const std::filesystem::path& iFile,
                                            const std::string& iShown, std::string iDocument,
                                            const std::function<void(double)>& iProgress,
                                            const std::function<bool()>& iCancelled) {
  const auto stopped = [&] { return iCancelled && iCancelled(); };
  QuietMessages messages;
  const std::filesystem::path file = std::filesystem::absolute(iFile).lexically_normal();
  XcafDocument document;
  STEPCAFControl_Reader reader;
  ReadNamesAndColoursOnly(reader);
  ProgressBuffer buffer(iBytes, iProgress, iCancelled);
  std::istream stream(&buffer);
  std::optional<ExternalReferences> references;
  {
    const SignalsAsFailures signals;
    IFSelect_ReturnStatus status = IFSelect_RetVoid;
    errno = 0;
    Guarded([&] { status = reader.ChangeReader().ReadStream(file.c_str(), stream); });
    // The transfer finds no model after a failed read and crashes: nothing
    // goes past a read that was not done. The reader takes an allocation that
    // failed for a failure of the file: the error number tells it apart.
    if (status != IFSelect_RetDone &&
        (errno == ENOMEM ||
         messages.FirstFailure().find("Standard_OutOfMemory") != std::string::npos))
      return OutOfMemory(iShown);
    if (stopped()) return Refused(iShown, kCancelled);
    if (status != IFSelect_RetDone)
      return Refused(iShown, ReadFailure(iBytes, messages.FirstFailure()));
    Expected<ExternalReferences> checked =
        ExternalReferences::Check(reader.Reader().WS(), file, iShown);
    if (!checked) return checked.GetStatus();
    references.emplace(std::move(*checked));
    bool transferred = false;
    Handle(TransferProgress) progress =
        iProgress || iCancelled ? new TransferProgress(iProgress, iCancelled) : nullptr;
    Guarded([&] {
      transferred = reader.Transfer(document.Get(), Message_ProgressIndicator::Start(progress));
    });
    if (stopped()) return Refused(iShown, kCancelled);
    if (!transferred) return Refused(iShown, "holds no shapes");
  }
  if (iProgress) iProgress(1.0);
  Expected<std::vector<ModelEntity>> built = TreeBuilder(document.Get(), iDocument).Build();
  if (!built) return Refused(iShown, built.GetStatus().Why());
  std::vector<ModelEntity>& entities = *built;
  if (entities.empty()) return Refused(iShown, "holds no shapes");

  std::vector<MissingReference> missing;
  for (const ExternalReferences::Unread& unread : references->UnreadAfter(reader)) {
    missing.push_back(unread.reference);
    for (ModelEntity& entity : entities) {
      if (entity.kind != EntityKind::Part || !unread.products.count(entity.product) ||
          !IsEmpty(entity.shape))
        continue;
      entity.missingFile = unread.reference.file;
      entity.shape.Nullify();
    }
  }
  Expected<std::string> digest = Sha256Hex(iBytes);
  if (!digest) return Refused(iShown, digest.GetStatus().Why());
  return std::shared_ptr<const Model>(std::make_shared<const Model>(
      std::move(iDocument), file, std::move(*digest), std::move(entities), std::move(missing)));
}

}  // namespace

std::string DocumentNameOf(const std::filesystem::path& iFile) {
  std::string name;
  try {
    name = CleanName(iFile.stem().u16string());
  } catch (const std::system_error&) {
    // A file name that is not UTF-8 has none to give.
  }
  return name.empty() ? "Document" : name;
}

Expected<std::string> ReadFileBytes(const std::filesystem::path& iFile, std::uintmax_t iMaxBytes) {
  return ReadWhole(iFile, iFile.string(), iMaxBytes);
}

Expected<std::shared_ptr<const Model>> Import(const std::filesystem::path& iFile,
                                              const ImportOptions& iOptions) {
  const Expected<std::string> bytes = ReadFileBytes(iFile, iOptions.maxFileBytes);
  if (!bytes) return bytes.GetStatus();
  return ImportBytes(*bytes, iFile, iOptions);
}

Expected<std::shared_ptr<const Model>> ImportBytes(std::string_view iBytes,
                                                   const std::filesystem::path& iFile,
                                                   const ImportOptions& iOptions) {
  const std::string shown = iFile.string();
  std::string document = iOptions.document.empty() ? DocumentNameOf(iFile) : iOptions.document;
  if (Status checked = CheckEntityName(document); !checked)
    return Refused(shown, "document " + checked.Why());
  if (iBytes.empty()) return Refused(shown, "is empty");
  if (iBytes.size() > iOptions.maxFileBytes)
    return Refused(shown, TooLarge(iBytes.size(), iOptions.maxFileBytes));
  const std::lock_guard<std::mutex> lock(importing);
  // What OpenCASCADE and the standard library throw ends here.
  try {
    return Read(iBytes, iFile, shown, std::move(document), iOptions.progress, iOptions.cancelled);
  } catch (const Standard_OutOfMemory&) {
    return OutOfMemory(shown);
  } catch (const Standard_Failure& failure) {
    return Refused(
        shown, "could not be read (OpenCASCADE: " + Printable(failure.GetMessageString()) + ")");
  } catch (const std::bad_alloc&) {
    return OutOfMemory(shown);
  } catch (const std::runtime_error& error) {
    return Refused(shown, error.what());
  }
}

}  // namespace vel::step
