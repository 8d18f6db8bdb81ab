// coreview: holds co-reviews between a leader and observers, loading the
// co-review module at run time as the frame does.
//   coreview demo  [--observers N] [--trace FILE] [--trace-pointers] [--json FILE]
//   coreview run SCRIPT [--observers N] [--trace FILE] [--trace-pointers] [--json FILE]
//   coreview shell [--observers N] [--trace FILE] [--trace-pointers]
// Exit status: 0 when every expect held, 1 when one failed, 2 for bad input.
#include <CLI/CLI.hpp>

#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "Demo.h"
#include "EmbeddedReview.h"
#include "Platform.h"
#include "Runner.h"
#include "Script.h"
#include "Shell.h"
#include "Table.h"

namespace {

constexpr int kMaxObservers = 64;
constexpr int kBadInput = 2;

struct Options {
  int observers = 2;
  std::string script;
  std::string trace;
  std::string json;
  bool tracePointers = false;
};

void AddCommonOptions(CLI::App& ioCommand, Options& oOptions, bool iJson) {
  ioCommand.add_option("--observers", oOptions.observers, "Observers besides the leader")
      ->type_name("N")
      ->check(CLI::Range(0, kMaxObservers))
      ->capture_default_str();
  ioCommand
      .add_option("--trace", oOptions.trace,
                  "Write every module trace line to FILE (- for standard output) as 'NAME: LINE'")
      ->type_name("FILE");
  ioCommand.add_flag("--trace-pointers", oOptions.tracePointers,
                     "Let trace lines show object addresses (runs then differ)");
  if (iJson)
    ioCommand
        .add_option(
            "--json", oOptions.json,
            "Write the final state of every participant as JSON to FILE (- for standard output)")
        ->type_name("FILE");
}

void WriteJson(const std::string& iFile, const coreview::ReviewState& iState) {
  // Names come from documents and catalogs too: text that is not UTF-8 is
  // replaced rather than losing the whole state.
  const std::string text =
      coreview::ToJson(iState).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (iFile == "-") {
    std::cout << text << std::flush;
    return;
  }
  std::ofstream out(iFile, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + iFile);
}

int Run(const std::string& iMode, const Options& iOptions) {
  // With the JSON on standard output, the timeline goes to standard error.
  std::ostream& out = iOptions.json == "-" ? std::cerr : std::cout;
  std::ofstream traceFile;
  std::ostream* trace = nullptr;
  if (iOptions.trace == "-") {
    trace = &out;
  } else if (!iOptions.trace.empty()) {
    traceFile.open(iOptions.trace, std::ios::binary | std::ios::trunc);
    if (!traceFile) throw std::runtime_error("cannot write " + iOptions.trace);
    trace = &traceFile;
  }
  // A bad script stops before anything runs.
  coreview::Script script;
  if (iMode == "demo") script = coreview::ParseScript("demo", coreview::DemoScript());
  if (iMode == "run") script = coreview::LoadScript(iOptions.script);

  coreview::PreparePlatform(trace, iOptions.tracePointers);
  struct TraceRelease {
    ~TraceRelease() { coreview::ReleaseTrace(); }
  } release;
  coreview::EmbeddedReview review(iOptions.observers);
  coreview::Runner runner(review, out, std::cerr);
  if (iMode == "shell") return coreview::RunShell(runner, out, std::cerr);

  runner.RunScript(script);
  const coreview::ReviewState state = runner.State();
  out << "\n";
  coreview::PrintTable(out, state);
  out << "\n";
  coreview::PrintInStep(out, state);
  out.flush();
  if (!iOptions.json.empty()) WriteJson(iOptions.json, state);
  return runner.FailedExpects() > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"Holds co-reviews between a leader and observers with the co-review module.",
               "coreview"};
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 when every expect held, 1 when one failed, 2 for bad usage or a bad script\n"
      "(FILE:LINE: reason). The script language and the JSON state are described in README.md.");
  CLI::App* demo = app.add_subcommand("demo", "A built-in review that uses every synchronization");
  AddCommonOptions(*demo, options, true);
  CLI::App* run = app.add_subcommand("run", "Run a script of co-review commands");
  run->add_option("SCRIPT", options.script, "The script file")->type_name("FILE")->required();
  AddCommonOptions(*run, options, true);
  CLI::App* shell = app.add_subcommand("shell", "Type co-review commands at a prompt");
  AddCommonOptions(*shell, options, false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    std::cerr << "coreview: " << error.what() << "\nRun 'coreview --help' for the usage.\n";
    return kBadInput;
  }
  if (options.json == "-" && options.trace == "-") {
    std::cerr << "coreview: --json - and --trace - cannot both use standard output\n";
    return kBadInput;
  }
  const std::string mode = demo->parsed() ? "demo" : run->parsed() ? "run" : "shell";
  try {
    return Run(mode, options);
  } catch (const coreview::ScriptError& error) {
    std::cout.flush();
    std::cerr << error.what() << "\n";
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "coreview: " << error.what() << "\n";
  }
  return kBadInput;
}
