// What the import is measured against: OpenCASCADE's own reader, a STEP file
// read and transferred into an XCAF document with the same modes as ours,
// and nothing more.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

namespace vel::step::baseline {

// The XCAF document of one file, closed with the object.
class BareDocument {
 public:
  explicit BareDocument(const std::filesystem::path& iFile);  // throws std::runtime_error
  BareDocument(const BareDocument&) = delete;
  BareDocument& operator=(const BareDocument&) = delete;
  ~BareDocument();

  // Labels of the document's shapes: free shapes, components, and their products.
  std::size_t LabelCount() const;

 private:
  struct Document;
  std::unique_ptr<Document> _document;
};

}  // namespace vel::step::baseline
