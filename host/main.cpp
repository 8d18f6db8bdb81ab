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
// Exit status: 0 when every expect held, 1 when one failed, 2 for bad input.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Demo.h"
#include "DistributedReview.h"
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
  // Distributed mode. Secrets are named by files or settings, never given.
  std::string nats;
  std::string session;
  std::string name;
  std::string user;
  std::string passwordFile;
  std::string tokenFile;
  std::string credentials;
  std::string tlsCa;
  std::string tlsCertificate;
  std::string tlsKey;
  bool gatherTrace = false;
};

void AddNatsOptions(CLI::App& ioCommand, Options& oOptions, bool iRequired) {
  auto* nats = ioCommand
                   .add_option("--nats", oOptions.nats,
                               "NATS server URL: each participant is a process of its own")
                   ->type_name("URL");
  if (iRequired) nats->required();
  ioCommand.add_option("--user", oOptions.user, "NATS user name")->type_name("NAME");
  ioCommand
      .add_option("--password-file", oOptions.passwordFile,
                  "File holding the NATS password (else $COREVIEW_NATS_PASSWORD)")
      ->type_name("FILE");
  ioCommand
      .add_option("--token-file", oOptions.tokenFile,
                  "File holding a NATS token (else $COREVIEW_NATS_TOKEN)")
      ->type_name("FILE");
  ioCommand.add_option("--creds", oOptions.credentials, "NATS credentials file")->type_name("FILE");
  ioCommand.add_option("--tls-ca", oOptions.tlsCa, "CA certificates to trust (turns TLS on)")
      ->type_name("FILE");
  ioCommand.add_option("--tls-cert", oOptions.tlsCertificate, "Client certificate for TLS")
      ->type_name("FILE");
  ioCommand.add_option("--tls-key", oOptions.tlsKey, "Client certificate's key")->type_name("FILE");
}

// The first line of a file of secrets; its content never appears in a message.
std::string ReadSecret(const std::string& iFile, const char* iWhat) {
  std::ifstream in(iFile, std::ios::binary);
  std::string secret;
  if (!in || !std::getline(in, secret))
    throw std::runtime_error(std::string("cannot read the ") + iWhat + " file " + iFile);
  while (!secret.empty() && (secret.back() == '\r' || secret.back() == ' ')) secret.pop_back();
  return secret;
}

std::string Setting(const char* iName) {
  const char* value = std::getenv(iName);
  return value ? value : "";
}

vel::DistributedSettings SessionSettings(const Options& iOptions, const std::string& iSession) {
  vel::DistributedSettings settings;
  settings.session = iSession;
  settings.nats.url = iOptions.nats;
  settings.nats.user = iOptions.user;
  settings.nats.password = iOptions.passwordFile.empty()
                               ? Setting("COREVIEW_NATS_PASSWORD")
                               : ReadSecret(iOptions.passwordFile, "password");
  settings.nats.token = iOptions.tokenFile.empty() ? Setting("COREVIEW_NATS_TOKEN")
                                                   : ReadSecret(iOptions.tokenFile, "token");
  // Files named for the library: told here in words of our own.
  for (const auto& [file, what] :
       {std::pair{iOptions.credentials, "credentials"}, std::pair{iOptions.tlsCa, "TLS CA"},
        std::pair{iOptions.tlsCertificate, "TLS certificate"},
        std::pair{iOptions.tlsKey, "TLS key"}})
    if (!file.empty() && !std::ifstream(file))
      throw std::runtime_error(std::string("cannot read the ") + what + " file " + file);
  if (iOptions.tlsCertificate.empty() != iOptions.tlsKey.empty())
    throw std::runtime_error("--tls-cert and --tls-key go together");
  settings.nats.credentialsFile = iOptions.credentials;
  settings.nats.caFile = iOptions.tlsCa;
  settings.nats.certificateFile = iOptions.tlsCertificate;
  settings.nats.keyFile = iOptions.tlsKey;
  return settings;
}

// The observer processes of "coreview run": started with the options that
// name this process's secrets (never the secrets), ended with it.
class Children {
 public:
  Children(const Options& iOptions, std::string iSession)
      : _options(iOptions), _session(std::move(iSession)) {}
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;
  ~Children() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (pid_t pid : _pids) {
      int status = 0;
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }

  void Spawn(const std::string& iName) {
    std::vector<std::string> words = {"coreview", "observe",     "--session", _session,
                                      "--nats",   _options.nats, "--name",    iName};
    const auto pass = [&](const char* iOption, const std::string& iValue) {
      if (iValue.empty()) return;
      words.push_back(iOption);
      words.push_back(iValue);
    };
    pass("--user", _options.user);
    pass("--password-file", _options.passwordFile);
    pass("--token-file", _options.tokenFile);
    pass("--creds", _options.credentials);
    pass("--tls-ca", _options.tlsCa);
    pass("--tls-cert", _options.tlsCertificate);
    pass("--tls-key", _options.tlsKey);
    if (_options.tracePointers) words.push_back("--trace-pointers");
    if (!_options.trace.empty()) words.push_back("--gather-trace");
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start " + iName);
    if (pid == 0) {
      // It goes when this process goes, and writes nothing on its output.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      execv("/proc/self/exe", argv.data());
      _exit(127);
    }
    _pids.push_back(pid);
  }

 private:
  const Options& _options;
  std::string _session;
  std::vector<pid_t> _pids;
};

std::string NewSessionId() {
  std::random_device device;
  std::ostringstream id;
  id << "run-" << getpid() << "-" << std::hex << device();
  return id.str();
}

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

  if (iMode == "lead" && !iOptions.script.empty()) script = coreview::LoadScript(iOptions.script);

  if (iMode == "observe") {
    std::ostringstream gathered;
    coreview::PreparePlatform(iOptions.gatherTrace ? &gathered : trace, iOptions.tracePointers);
    struct TraceRelease {
      ~TraceRelease() { coreview::ReleaseTrace(); }
    } release;
    coreview::ObserverOptions observer;
    observer.settings = SessionSettings(iOptions, iOptions.session);
    observer.name = iOptions.name;
    observer.json = iOptions.json;
    observer.traceBuffer = iOptions.gatherTrace ? &gathered : nullptr;
    return coreview::RunObserver(observer, out, std::cerr);
  }

  coreview::PreparePlatform(trace, iOptions.tracePointers);
  struct TraceRelease {
    ~TraceRelease() { coreview::ReleaseTrace(); }
  } release;
  const bool distributed = !iOptions.nats.empty();
  const std::string session =
      iOptions.session.empty() && distributed ? NewSessionId() : iOptions.session;
  // Observers go after the review that closes their session.
  std::unique_ptr<Children> children;
  std::unique_ptr<coreview::Review> review;
  if (distributed) {
    coreview::LeaderOptions leader;
    leader.settings = SessionSettings(iOptions, session);
    leader.trace = trace;
    if (iMode != "lead") {
      children = std::make_unique<Children>(iOptions, session);
      leader.spawn = [&children](const std::string& iName) { children->Spawn(iName); };
    }
    auto distributedReview = std::make_unique<coreview::DistributedReview>(std::move(leader));
    // The timeline is the account of a run; the leader's prompt hears of joins.
    distributedReview->Service().SetNoteListener(
        [&out, interactive = iMode == "lead"](vel::DistributedCoReview::Note iKind,
                                              const std::string& iLine) {
          if (iKind == vel::DistributedCoReview::Note::Fault)
            std::cerr << "coreview: " << iLine << "\n";
          else if (interactive)
            out << iLine << "\n";
        });
    distributedReview->GatherObservers(iOptions.observers);
    review = std::move(distributedReview);
  } else {
    review = std::make_unique<coreview::EmbeddedReview>(iOptions.observers);
  }
  coreview::Runner runner(*review, out, std::cerr);
  if (iMode == "shell") return coreview::RunShell(runner, out, std::cerr);
  if (iMode == "lead" && iOptions.script.empty()) {
    auto* leader = static_cast<coreview::DistributedReview*>(review.get());
    return coreview::RunShell(runner, out, std::cerr, [leader] {
      for (int i = 0; i < 1000; ++i)
        if (!leader->Service().Pump(std::chrono::milliseconds(0))) break;
    });
  }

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

int Coreview(int argc, char** argv) {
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
  AddNatsOptions(*demo, options, false);
  AddNatsOptions(*run, options, false);
  for (CLI::App* command : {demo, run})
    command
        ->add_option("--session", options.session, "Session id (distributed; default: a new one)")
        ->type_name("ID");
  CLI::App* lead =
      app.add_subcommand("lead", "Lead a co-review through NATS: run a script or type commands");
  lead->add_option("--session", options.session, "Session id: letters, digits, '-' and '_'")
      ->type_name("ID")
      ->required();
  AddNatsOptions(*lead, options, true);
  lead->add_option("--script", options.script, "Script to run (else a prompt)")->type_name("FILE");
  lead->add_option("--observers", options.observers, "Observers to wait for before the script")
      ->type_name("N")
      ->check(CLI::Range(0, kMaxObservers));
  lead->add_option("--trace", options.trace, "Write this process's trace lines to FILE")
      ->type_name("FILE");
  lead->add_flag("--trace-pointers", options.tracePointers,
                 "Let trace lines show object addresses");
  lead->add_option("--json", options.json, "Write the final state of every participant to FILE")
      ->type_name("FILE");
  CLI::App* observe = app.add_subcommand("observe", "Follow a co-review through NATS");
  observe->add_option("--session", options.session, "Session id: letters, digits, '-' and '_'")
      ->type_name("ID")
      ->required();
  AddNatsOptions(*observe, options, true);
  observe->add_option("--name", options.name, "This observer's name (else the leader gives one)")
      ->type_name("NAME");
  observe->add_option("--trace", options.trace, "Write this process's trace lines to FILE")
      ->type_name("FILE");
  observe->add_flag("--trace-pointers", options.tracePointers,
                    "Let trace lines show object addresses");
  observe->add_option("--json", options.json, "Write this observer's final state to FILE")
      ->type_name("FILE");
  // For coreview run: the trace lines go to the leader with each report.
  observe->add_flag("--gather-trace", options.gatherTrace)->group("");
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
  if (lead->parsed() && !lead->count("--observers")) options.observers = 0;
  const std::string mode = demo->parsed()      ? "demo"
                           : run->parsed()     ? "run"
                           : lead->parsed()    ? "lead"
                           : observe->parsed() ? "observe"
                                               : "shell";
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

}  // namespace

int main(int argc, char** argv) {
  // What Coreview does not catch itself (its command line cannot be set up).
  try {
    return Coreview(argc, argv);
  } catch (const std::exception& error) {
    std::fputs("coreview: ", stderr);
    std::fputs(error.what(), stderr);
    std::fputs("\n", stderr);
    return kBadInput;
  }
}
