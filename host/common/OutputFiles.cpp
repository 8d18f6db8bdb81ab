#include "OutputFiles.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "FileMessages.h"
#include "vel/frame/ShortText.h"

namespace coreview {
namespace {

namespace fs = std::filesystem;

// Whether the two names lead to one file, made or to be made.
bool SameFile(const std::string& iA, const std::string& iB) {
  std::error_code error;
  if (fs::equivalent(iA, iB, error)) return true;
  const auto resolved = [&error](const std::string& iName) {
    return fs::weakly_canonical(fs::absolute(iName, error), error);
  };
  return resolved(iA) == resolved(iB);
}

// The output options that name a file, standard output left out.
std::vector<std::pair<const char*, const std::string*>> OutputFileOptions(const Options& iOptions) {
  std::vector<std::pair<const char*, const std::string*>> outputs;
  for (const auto& output : {std::pair{"--json", &iOptions.json}, {"--trace", &iOptions.trace}})
    if (!output.second->empty() && *output.second != "-") outputs.push_back(output);
  return outputs;
}

}  // namespace

std::vector<InputFile> InputFiles(const Options& iOptions, const Script* iScript) {
  std::vector<InputFile> inputs;
  const auto add = [&inputs](const char* iWhat, const std::string& iFile) {
    if (!iFile.empty() && iFile != "-") inputs.push_back({iWhat, iFile});
  };
  add("the script", iOptions.script);
  for (const std::string& document : iOptions.documents) add("the STEP file", document);
  add("the config file", iOptions.config);
  add("the invite", iOptions.invite);
  add("the password file", iOptions.passwordFile);
  add("the token file", iOptions.tokenFile);
  add("the credentials file", iOptions.credentials);
  add("the TLS CA file", iOptions.tlsCa);
  add("the TLS certificate", iOptions.tlsCertificate);
  add("the TLS key", iOptions.tlsKey);
  if (!iScript) return inputs;
  // load FILE: a relative FILE from the script's folder.
  const fs::path folder =
      iScript->file == kStandardInput ? fs::path() : fs::path(iScript->file).parent_path();
  for (const Command& command : iScript->commands) {
    if (command.verb != Verb::Load) continue;
    const fs::path file(command.args.at(0));
    add("the STEP file", (file.is_relative() ? folder / file : file).string());
  }
  return inputs;
}

vel::Status CheckOutputConflicts(const Options& iOptions, const std::vector<InputFile>& iInputs) {
  if (iOptions.json == "-" && iOptions.trace == "-")
    return vel::Status::BadInput("--json - and --trace - cannot both use standard output");
  const auto outputs = OutputFileOptions(iOptions);
  for (const auto& [option, file] : outputs)
    for (const InputFile& input : iInputs)
      if (SameFile(*file, input.file))
        return vel::Status::BadInput(std::string(option) + " would overwrite " + input.what + " " +
                                     vel::ShortText(*file));
  if (outputs.size() == 2 && SameFile(iOptions.json, iOptions.trace))
    return vel::Status::BadInput("--json and --trace name the same file " +
                                 vel::ShortText(iOptions.json));
  return vel::Status();
}

vel::Status CheckOutputFiles(const Options& iOptions) {
  for (const auto& [option, file] : OutputFileOptions(iOptions)) {
    const fs::path name(*file);
    std::error_code error;
    if (fs::is_directory(name, error))
      return vel::Status::Failed(CannotWrite(*file, "it is a folder"));
    if (fs::exists(name, error)) {
      if (access(name.c_str(), W_OK) != 0) return vel::Status::Failed(CannotWrite(*file, errno));
      continue;
    }
    const fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error))
      return vel::Status::Failed(
          CannotWrite(*file, "there is no folder " + vel::ShortText(folder.string())));
    if (access(folder.c_str(), W_OK | X_OK) != 0)
      return vel::Status::Failed(CannotWrite(*file, errno));
  }
  return vel::Status();
}

}  // namespace coreview
