#include "ObserverCommandLine.h"

#include <string>
#include <utility>

#include "SessionCredentials.h"

namespace coreview {

vel::Expected<ObserverStart> ObserverFromCommandLine(
    const Options& iOptions, int iInput, std::ostream& oWarnings,
    const std::function<void(const DocumentFile&)>& iRead) {
  ObserverStart start;
  start.options.name = iOptions.name;
  start.options.json = iOptions.json;
  for (const std::string& file : iOptions.documents) {
    vel::Expected<DocumentFile> document = ReadDocumentFile(file);
    if (!document) return document.GetStatus();
    for (const std::string& warning : document->warnings) oWarnings << warning << "\n";
    if (iRead) iRead(*document);
    start.options.documents.push_back(std::move(document->definition));
  }
  vel::Expected<ObserverCredentials> credentials = ObserverSettings(iOptions, iInput);
  if (!credentials) return credentials.GetStatus();
  start.options.settings = std::move(credentials->settings);
  start.identity = std::move(credentials->identity);
  return start;
}

}  // namespace coreview
