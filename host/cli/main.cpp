// coreview: holds co-reviews between a leader and observers, loading the
// co-review module at run time as the frame does.
//   coreview demo  [--observers N] [--trace FILE] [--trace-pointers] [--json FILE]
//   coreview run SCRIPT [--observers N] [--trace FILE] [--trace-pointers] [--json FILE]
//   coreview shell [--observers N] [--trace FILE] [--trace-pointers]
// Distributed, each participant a process of its own, through a NATS server:
//   coreview run SCRIPT --nats URL [--observers N] ...   the leader here, observers started
//   coreview demo --nats URL [--observers N] ...
//   coreview lead --session ID --nats URL [--script FILE] [--observers N] ...
//   coreview observe --session ID --nats URL [--name NAME] ...
// --document FILE (any of them, repeatable) reads a STEP file as the verb load does.
//   coreview inspect FILE.step [--json]      the entity tree of a STEP file
// Exit status: 0 when every expect held, 1 when one failed, 2 for bad input,
// 3 when memory ran out.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "CheckedOutput.h"
#include "CommandWords.h"
#include "Config.h"
#include "Demo.h"
#include "DocumentFiles.h"
#include "Documentation.h"
#include "EmbeddedReview.h"
#include "Options.h"
#include "OutputFiles.h"
#include "Platform.h"
#include "Progress.h"
#include "RunOutput.h"
#include "Runner.h"
#include "Script.h"
#include "SessionOptions.h"
#include "Shell.h"
#include "Usage.h"
#if VEL_NATS
#include "DistributedReview.h"
#include "ObserverCommandLine.h"
#include "ObserverProcesses.h"
#include "ObserverReview.h"
#include "SessionCredentials.h"
#include "SessionSetup.h"
#endif

namespace {

using coreview::kBadInput;
using coreview::Options;
using coreview::Verb;

// Told without asking for memory.
int OutOfMemory() {
  std::cout.flush();
  std::fputs("coreview: out of memory\n", stderr);
  return coreview::kOutOfMemory;
}

// What stops a run, told as coreview tells what it cannot do.
int Told(const vel::Status& iFailure) {
  std::cout.flush();
  std::cerr << "coreview: " << iFailure.Why() << "\n";
  return kBadInput;
}

// What stops a script or a file of the run: bad input names its file and
// line as it is; anything else is told after the program's name.
int Stopped(const vel::Status& iFailure) {
  if (iFailure.GetKind() != vel::Status::Kind::BadInput) return Told(iFailure);
  std::cout.flush();
  std::cerr << iFailure.Why() << "\n";
  return kBadInput;
}

// How a run ends: its exit status, or why it could not end as it should.
int Ended(const vel::Expected<int>& iStatus) {
  return iStatus ? *iStatus : Stopped(iStatus.GetStatus());
}

// The script that the mode plays, read whole before anything runs: a bad one
// stops there.
vel::Expected<coreview::Script> ScriptOf(const std::string& iMode, const Options& iOptions) {
  if (iMode == "demo")
    return coreview::ParseScript("demo", coreview::DemoScript(iOptions.observers));
  if (iMode == "run" || (iMode == "lead" && !iOptions.script.empty()))
    return coreview::LoadScript(iOptions.script);
  return coreview::Script();
}

int Run(const std::string& iMode, const Options& iOptions, const coreview::Script& iScript) {
  vel::Expected<std::unique_ptr<coreview::RunOutput>> opened = coreview::RunOutput::Open(iOptions);
  if (!opened) return Told(opened.GetStatus());
  coreview::RunOutput& output = **opened;
  std::ostream& out = output.Timeline();
  std::ostream* trace = output.Trace();
  if ((iMode == "run" || !iOptions.script.empty()) &&
      std::all_of(iScript.commands.begin(), iScript.commands.end(),
                  [](const coreview::Command& iCommand) { return iCommand.verb == Verb::Heading; }))
    std::cerr << iScript.file << ": warning: the script holds no command\n";

#if VEL_NATS
  if (iMode == "observe") {
    std::ostringstream gathered;
    if (vel::Status prepared = coreview::PreparePlatform(iOptions.gatherTrace ? &gathered : trace,
                                                         iOptions.tracePointers);
        !prepared)
      return Told(prepared);
    const coreview::TraceRelease release;
    // A named observer's key lasts as long as it takes part. The invite is
    // read from the descriptor up to its line's end, the documents after it
    // through the stream.
    vel::Expected<coreview::ObserverStart> start =
        coreview::ObserverFromCommandLine(iOptions, STDIN_FILENO, std::cerr);
    if (!start) return Told(start.GetStatus());
    coreview::ObserverOptions& observer = start->options;
    if (iOptions.leaderDocuments)
      for (std::string line; std::getline(std::cin, line);)
        observer.leaderDocuments.push_back(coreview::DocumentFrom(nlohmann::json::parse(line)));
    observer.traceBuffer = iOptions.gatherTrace ? &gathered : nullptr;
    observer.readsLeaderFiles = iOptions.leaderFiles;
    return coreview::RunObserver(observer, out, std::cerr);
  }
#endif

  if (vel::Status prepared = coreview::PreparePlatform(trace, iOptions.tracePointers); !prepared)
    return Told(prepared);
  const coreview::TraceRelease release;
#if VEL_NATS
  // Observers go after the review that closes their session, so they are
  // made before it: they then end with the session rather than being killed
  // once the wait for them runs out.
  std::unique_ptr<coreview::ObserverProcesses> children;
  // The leader's key stays locked as long as it leads.
  std::unique_ptr<coreview::LeaderKeyFile> leaderKey;
#endif
  std::unique_ptr<coreview::Review> review;
#if VEL_NATS
  coreview::DistributedReview* led = nullptr;
  const bool distributed = !iOptions.nats.empty();
  const std::string session =
      iOptions.session.empty() && distributed ? coreview::NewSessionId() : iOptions.session;
  if (distributed) {
    coreview::LeaderOptions leader;
    // Observers that this process starts take the invite through a pipe;
    // others from the file, or from what is shown here once.
    vel::Expected<coreview::LeaderCredentials> credentials =
        coreview::LeaderSettings(iOptions, session);
    if (!credentials) return Told(credentials.GetStatus());
    const vel::Invite& invite = credentials->invite;
    leader.settings = credentials->settings;
    leaderKey = std::move(credentials->key);
    leader.trace = trace;
    leader.webModels = coreview::WebModelsFor(iOptions, invite);
    // The timeline is the account of a run; a leader that observers join by
    // themselves hears of them, and of what its waits are at. Nothing is
    // written over the prompt.
    const bool watched = iMode == "lead";
    if (iMode != "lead") {
      children = std::make_unique<coreview::ObserverProcesses>(
          iOptions, session, vel::InviteText(invite), coreview::DefinedDocuments(iScript));
      leader.spawn = [&children](const std::string& iName) { return children->Spawn(iName); };
    }
    vel::Expected<std::unique_ptr<coreview::DistributedReview>> leading =
        coreview::DistributedReview::Open(std::move(leader));
    if (!leading) return Told(leading.GetStatus());
    std::unique_ptr<coreview::DistributedReview> distributedReview = std::move(*leading);
    if (watched) {
      distributedReview->SetProgressListener(
          [](const std::string& iLine) { coreview::Say(std::cerr, "coreview: " + iLine); });
      if (vel::Status shown = coreview::ShowInvite(iOptions, invite, "coreview", out); !shown)
        return Told(shown);
    }
    distributedReview->Service().SetNoteListener(
        [&out, watched](vel::SessionNote iKind, const std::string& iLine) {
          if (iKind == vel::SessionNote::Fault)
            coreview::Say(std::cerr, "coreview: " + iLine);
          else if (watched)
            coreview::Say(iKind == vel::SessionNote::Event ? out : std::cerr, "coreview: " + iLine);
        });
    if (watched)
      coreview::Say(out, "coreview: leading session " + session + " at " +
                             distributedReview->Service().Server());
    if (const vel::Status gathered = coreview::Await(distributedReview->Loop(),
                                                     [&](const coreview::Done& iDone) {
                                                       distributedReview->GatherObservers(
                                                           iOptions.observers, iDone);
                                                     });
        !gathered)
      return Told(gathered);
    // A person at the prompt waits for no observer that does not answer.
    if (iMode == "lead" && iOptions.script.empty())
      distributedReview->SetPatience(coreview::kPersonsPatience);
    led = distributedReview.get();
    review = std::move(distributedReview);
  }
#endif
  if (!review) {
    vel::Expected<std::unique_ptr<coreview::EmbeddedReview>> embedded =
        coreview::EmbeddedReview::Open(iOptions.observers);
    if (!embedded) return Told(embedded.GetStatus());
    review = std::move(*embedded);
  }
  coreview::Runner runner(*review, out, std::cerr);
  for (const std::string& file : iOptions.documents)
    if (vel::Status read = runner.Run("", coreview::LoadCommand(file)); !read) return Stopped(read);
  if (iMode == "shell") return Ended(coreview::RunShell(runner, out, std::cerr));
  if (iMode == "lead" && iOptions.script.empty()) {
    // Between lines, whatever arrived meanwhile.
    const vel::Expected<int> status = coreview::RunShell(runner, out, std::cerr, [&review] {
      for (int i = 0; i < 1000; ++i)
        if (!review->Loop().RunOne(std::chrono::milliseconds(0))) break;
    });
#if VEL_NATS
    // The state it ends with is every observer's own.
    if (led) led->SetPatience(std::nullopt);
#endif
    if (!status || iOptions.json.empty()) return Ended(status);
    const vel::Expected<coreview::ReviewState> state = runner.State();
    if (!state) return Stopped(state.GetStatus());
    if (vel::Status written = coreview::WriteJsonFile(iOptions.json, *state); !written)
      return Stopped(written);
    return *status;
  }

  if (vel::Status ran = runner.RunScript(iScript); !ran) return Stopped(ran);
  return Ended(coreview::FinishRun(runner, iOptions, out));
}

int Coreview(int argc, char** argv) {
  Options options;
  CLI::App app{"Holds co-reviews between a leader and observers with the co-review module.",
               "coreview"};
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 when every expect held, 1 when one failed, 2 for bad usage, a bad script\n"
      "(FILE:LINE: reason), a file that cannot be read or written (coreview: FILE: reason\n"
      "(cause)) or output that could not be written, 3 when memory ran out. The script language\n"
      "(load FILE reads a STEP file), the JSON state and STEP documents are described in " +
      coreview::ReadMore("coreview") + ".");
  CLI::App* demo = app.add_subcommand("demo", "A built-in review that uses every synchronization");
  coreview::AddCommonOptions(*demo, options, true);
  CLI::App* run = app.add_subcommand("run", "Run a script of co-review commands");
  run->add_option("SCRIPT", options.script, "The script file (- for standard input)")
      ->type_name("FILE")
      ->required();
  coreview::AddCommonOptions(*run, options, true);
  CLI::App* shell = app.add_subcommand("shell", "Type co-review commands at a prompt");
  coreview::AddCommonOptions(*shell, options, false);
#if VEL_NATS
  coreview::AddNatsOptions(*demo, options, false);
  coreview::AddNatsOptions(*run, options, false);
  coreview::AddConfigOption(*demo, options);
  coreview::AddConfigOption(*run, options);
  coreview::AddObserverCredentialOptions(*demo, options);
  coreview::AddObserverCredentialOptions(*run, options);
  for (CLI::App* command : {demo, run})
    command
        ->add_option("--session", options.session, "Session id (distributed; default: a new one)")
        ->type_name("ID");
  CLI::App* lead =
      app.add_subcommand("lead", "Lead a co-review through NATS: run a script or type commands");
  coreview::AddLeadOptions(*lead, options);
  CLI::App* observe = app.add_subcommand("observe", "Follow a co-review through NATS");
  coreview::AddObserveOptions(*observe, options);
  // For coreview run: the trace lines go to the leader with each report, the
  // observers it starts read the files its leader reads, know the documents
  // of its script and keep no key for a restart.
  observe->add_flag("--gather-trace", options.gatherTrace)->group("");
  observe->add_flag("--leader-files", options.leaderFiles)->group("");
  observe->add_flag("--leader-documents", options.leaderDocuments)->group("");
  observe->add_flag("--ephemeral", options.ephemeral)->group("");
#else
  // Without the session service over NATS the distributed words are told
  // for what they are, not taken for unknown ones.
  for (CLI::App* command : {demo, run}) command->add_option("--nats", options.nats)->group("");
  CLI::App* lead = app.add_subcommand("lead")->group("")->allow_extras();
  CLI::App* observe = app.add_subcommand("observe")->group("")->allow_extras();
#endif
  for (CLI::App* command : {demo, run, shell, lead, observe})
    coreview::AddDocumentOption(*command, options);
  std::string inspected;
  bool inspectJson = false;
  CLI::App* inspect = app.add_subcommand("inspect", "Print the entity tree of a STEP file");
  inspect->add_option("FILE", inspected, "The STEP file")->type_name("FILE")->required();
  inspect->add_flag("--json", inspectJson,
                    "As JSON: every entity with its path, name, product, kind and children");
  coreview::AddQuietOption(*inspect, options);
  // Last, so that help comes last among the subcommands.
  coreview::Usage usage(app, "coreview " COREVIEW_VERSION);
  // A shell's completion asks what may come next.
  if (argc > 1 && argv[1] == coreview::kCompleteWord) {
    coreview::PrintCompletion(coreview::CompleteWord(app, {argv + 2, argv + argc}), std::cout);
    return 0;
  }
  if (const auto refused = usage.RefuseSecrets(argc, argv, std::cerr)) return *refused;
  if (const auto refused = usage.RefuseWords(argc, argv, std::cerr)) return *refused;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return usage.Answer(error, std::cout, std::cerr);
  }
  if (const auto helped = usage.AnswerHelp(std::cout, std::cerr)) return *helped;
  coreview::ProgressLine::Allow(coreview::ProgressLine::AtTerminal(options.quiet), "coreview");
  if (inspect->parsed()) {
    const vel::Status inspectedFile =
        coreview::InspectDocumentFile(inspected, inspectJson, std::cout, std::cerr);
    if (inspectedFile) return 0;
    Told(inspectedFile);
    // A read fails only when memory ran out: the file may well be sound.
    return inspectedFile.GetKind() == vel::Status::Kind::Failed ? coreview::kOutOfMemory
                                                                : kBadInput;
  }
#if !VEL_NATS
  if (lead->parsed() || observe->parsed() || !options.nats.empty()) {
    std::cerr << "coreview: this coreview was built without the session service over NATS "
                 "(libnats-dev): 'lead', 'observe' and '--nats' are not available\n";
    return kBadInput;
  }
#endif
  std::string mode = demo->parsed() ? "demo" : run->parsed() ? "run" : "shell";
  if (lead->parsed()) mode = "lead";
  if (observe->parsed()) mode = "observe";
  // The options made whole and checked, the script read: a usage error is
  // told with the help to read, a file that cannot be used as such after
  // the program's name, a bad script as it is.
  coreview::Script script;
  CLI::App& command = *app.get_subcommands().front();
  const bool distributed = mode == "lead" || mode == "observe";
  vel::Status completed = distributed ? coreview::CompleteSessionOptions(command, options)
                                      : coreview::CheckCommandLineUrl(command, options.nats);
  if (completed && !distributed) completed = coreview::ApplyConfig(command, options, false);
  if (completed) {
    vel::Expected<coreview::Script> loaded = ScriptOf(mode, options);
    if (!loaded) return Stopped(loaded.GetStatus());
    script = std::move(*loaded);
    completed = coreview::CheckOutputConflicts(options, coreview::InputFiles(options, &script));
  }
  if (completed) completed = coreview::CheckOutputFiles(options);
  if (!completed && completed.GetKind() != vel::Status::Kind::BadInput) return Told(completed);
  if (!completed) return usage.Error(completed.Why(), std::cerr);
  // What the libraries throw ends here.
  try {
    return Run(mode, options, script);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "coreview: " << error.what() << "\n";
  }
  return kBadInput;
}

}  // namespace

int main(int argc, char** argv) {
  // Every write to standard output is checked: what could not be written is
  // told last, and the status says so.
  coreview::StandardStreams streams;
  int status = kBadInput;
  // What Coreview does not catch itself (its command line cannot be set up).
  try {
    status = Coreview(argc, argv);
  } catch (const std::bad_alloc&) {
    status = OutOfMemory();
  } catch (const std::exception& error) {
    std::fputs("coreview: ", stderr);
    std::fputs(error.what(), stderr);
    std::fputs("\n", stderr);
  }
  return streams.Finish(status, "coreview");
}
