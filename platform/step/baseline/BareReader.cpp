#include "BareReader.h"

#include <STEPCAFControl_Reader.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <stdexcept>

#include "ReaderModes.h"

namespace vel::step::baseline {

struct BareDocument::Document {
  Handle(TDocStd_Document) document;
};

BareDocument::BareDocument(const std::filesystem::path& iFile) : _document(new Document) {
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", _document->document);
  STEPCAFControl_Reader reader;
  ReadNamesAndColoursOnly(reader);
  const std::string file = std::filesystem::absolute(iFile).string();
  if (reader.ReadFile(file.c_str()) != IFSelect_RetDone || !reader.Transfer(_document->document))
    throw std::runtime_error(file + ": not read");
}

BareDocument::~BareDocument() {
  XCAFApp_Application::GetApplication()->Close(_document->document);
}

std::size_t BareDocument::LabelCount() const {
  const TDF_Label shapes = XCAFDoc_DocumentTool::ShapesLabel(_document->document->Main());
  std::size_t count = 0;
  for (TDF_ChildIterator label(shapes, true); label.More(); label.Next()) ++count;
  return count;
}

}  // namespace vel::step::baseline
