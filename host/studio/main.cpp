// coreview-studio: the co-review in desktop frames, one main window for the
// leader and for each observer, loading the co-review module at run time as
// the frame does.
//   coreview-studio [--observers N] [--document FILE]... [--trace FILE] [--trace-pointers]
//   coreview-studio run SCRIPT [--observers N] [--json FILE] [--trace FILE] [--trace-pointers]
//                   [--screenshots DIR]
// Between processes, one window each, through a NATS server, with the
// options of coreview lead and observe:
//   coreview-studio lead --session ID --nats URL [--invite FILE] [--script FILE] ...
//   coreview-studio observe --invite FILE|- --nats URL [--name NAME] ...
// Exit status of run and lead --script: 0 when every expect held, 1 when one
// failed, 2 for bad input, as coreview run.
#include <CLI/CLI.hpp>
#include <QApplication>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Display.h"
#include "EmbeddedShownReview.h"
#include "EmbeddedStart.h"
#include "Options.h"
#include "Platform.h"
#include "RunOutput.h"
#include "Script.h"
#include "ScriptPlayer.h"
#include "SecretArguments.h"
#include "SessionOptions.h"
#include "Studio.h"
#if VEL_NATS
#include "DistributedModes.h"
#endif

namespace {

using coreview::kBadInput;

struct TraceRelease {
  TraceRelease() = default;
  TraceRelease(const TraceRelease&) = delete;
  TraceRelease& operator=(const TraceRelease&) = delete;
  ~TraceRelease() { coreview::ReleaseTrace(); }
};

// Why the script cannot be played, or nothing when it was read.
std::optional<coreview::ScriptError> Load(const std::string& iFile, coreview::Script& oScript) {
  try {
    oScript = coreview::LoadScript(iFile);
  } catch (const coreview::ScriptError& error) {
    return error;
  }
  return std::nullopt;
}

int Play(QApplication& ioApplication, studio::EmbeddedShownReview& ioReview,
         studio::Studio& ioStudio, coreview::Script iScript, const coreview::Options& iOptions,
         const std::string& iScreenshots, std::ostream& oTimeline) {
  studio::ScriptPlayer player(ioReview, ioStudio, std::move(iScript), iScreenshots);
  QObject::connect(
      &player, &studio::ScriptPlayer::Finished, [&](const std::optional<std::string>& iError) {
        oTimeline.flush();
        if (iError) {
          std::cerr << *iError << "\n";
          QApplication::exit(kBadInput);
          return;
        }
        try {
          QApplication::exit(coreview::FinishRun(ioReview.Runner(), iOptions, oTimeline));
        } catch (const std::exception& error) {
          std::cerr << "coreview-studio: " << error.what() << "\n";
          QApplication::exit(kBadInput);
        }
      });
  player.Start();
  return ioApplication.exec();
}

enum class Mode { Embedded, Scripted, Lead, Observe };

const char* ModeName(Mode iMode) {
  return iMode == Mode::Lead ? "lead" : iMode == Mode::Observe ? "observe" : "";
}

int Run(const coreview::Options& iOptions, Mode iMode, const std::string& iScreenshots,
        char* iProgram) {
  // A mode that nobody needs to watch draws offscreen when there is no display.
  const bool unwatched = iMode == Mode::Scripted ||
                         (iMode == Mode::Lead && !iOptions.script.empty()) ||
                         (iMode == Mode::Observe && !iScreenshots.empty());
  std::string why;
  if (!studio::ChooseScreen(unwatched, ModeName(iMode), why)) {
    std::cerr << "coreview-studio: " << why << "\n";
    return kBadInput;
  }
  if (!iScreenshots.empty()) {
    std::error_code error;
    std::filesystem::create_directories(iScreenshots, error);
    if (error) throw std::runtime_error("cannot make the folder " + iScreenshots);
  }
  studio::QuietScreenNotes();
  // Qt reads no option of ours.
  int arguments = 1;
  char* program[] = {iProgram, nullptr};
  QApplication application(arguments, program);
#if VEL_NATS
  if (iMode == Mode::Lead) return studio::Lead(iOptions, iScreenshots);
  if (iMode == Mode::Observe) return studio::Observe(iOptions, iScreenshots);
#endif
  const bool scripted = iMode == Mode::Scripted;
  coreview::RunOutput output(iOptions);
  // A bad script stops before anything runs, as in coreview: the windows only
  // show why, and nothing is traced.
  coreview::Script script;
  const std::optional<coreview::ScriptError> unreadable =
      scripted ? Load(iOptions.script, script) : std::nullopt;
  coreview::PreparePlatform(unreadable ? nullptr : output.Trace(), iOptions.tracePointers);
  const TraceRelease release;
  studio::EmbeddedShownReview review(iOptions.observers, output.Timeline(), std::cerr);
  studio::Studio studio(review);
  studio.Show();
  if (!scripted) {
    // A file of --document that cannot be read: the exit status says so, as coreview's.
    bool allRead = true;
    studio::StartEmbedded(review, studio, iOptions.documents, std::cerr,
                          [&allRead](bool iAllRead) { allRead = iAllRead; });
    const int status = QApplication::exec();
    return allRead ? status : kBadInput;
  }
  if (unreadable) {
    std::cerr << unreadable->what() << "\n";
    studio.ShowError(unreadable->what());
    QApplication::processEvents();
    return kBadInput;
  }
  return Play(application, review, studio, std::move(script), iOptions, iScreenshots,
              output.Timeline());
}

int CoreviewStudio(int argc, char** argv) {
  coreview::Options options;
  std::string screenshots;
  CLI::App app{"The co-review in desktop frames: the leader and every observer side by side.",
               "coreview-studio"};
  coreview::AddCommonOptions(app, options, false);
  app.add_option("--document", options.documents,
                 "Read a STEP file as a document, opened by the leader (as 'load FILE')")
      ->type_name("FILE")
      ->allow_extra_args(false);
  CLI::App* run = app.add_subcommand(
      "run",
      "Play a script through the windows; the same timeline, JSON and trace as coreview run");
  run->add_option("SCRIPT", options.script, "The script file")->type_name("FILE")->required();
  coreview::AddCommonOptions(*run, options, true);
  run->add_option("--screenshots", screenshots,
                  "Write a PNG of every participant's window after each step to DIR")
      ->type_name("DIR");
  CLI::App* lead = app.add_subcommand(
      "lead", "Lead a co-review through NATS in this window: play a script or drive it");
  CLI::App* observe =
      app.add_subcommand("observe", "Follow a co-review through NATS in this window");
#if VEL_NATS
  coreview::AddLeadOptions(*lead, options);
  coreview::AddObserveOptions(*observe, options);
  for (CLI::App* command : {lead, observe}) coreview::AddDocumentOption(*command, options);
  lead->add_option("--screenshots", screenshots,
                   "Write a PNG of the window after each step of the script to DIR")
      ->type_name("DIR");
  observe
      ->add_option("--screenshots", screenshots,
                   "Write a PNG of the window to DIR each time its frame has changed")
      ->type_name("DIR");
#else
  // Told for what they are below, not taken for unknown words.
  for (CLI::App* command : {lead, observe}) command->group("")->allow_extras();
#endif
  app.footer(
      "Without a command: the leader and its observers in one process, the user drives them.\n"
      "lead and observe: one window per process, on any machines, through a NATS server; their\n"
      "options are coreview's (credentials, TLS, the config file).\n"
      "Exit status of run and lead --script: 0 when every expect held, 1 when one failed, 2 for\n"
      "bad usage or a bad script (FILE:LINE: reason). The script language and the JSON state are\n"
      "in README.md.");
  coreview::SecretArguments secrets;
  if (const auto why = secrets.Refuse(argc, argv, coreview::SecretArguments::OptionsOf(app))) {
    std::cerr << "coreview-studio: " << *why << "\n";
    return kBadInput;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    std::cerr << "coreview-studio: " << secrets.Hide(error.what())
              << "\nRun 'coreview-studio --help' for the usage.\n";
    return kBadInput;
  }
  if (options.json == "-" && options.trace == "-") {
    std::cerr << "coreview-studio: --json - and --trace - cannot both use standard output\n";
    return kBadInput;
  }
  Mode mode = run->parsed() ? Mode::Scripted : Mode::Embedded;
  if (lead->parsed() || observe->parsed()) {
#if VEL_NATS
    mode = lead->parsed() ? Mode::Lead : Mode::Observe;
    std::string why;
    try {
      why = coreview::CompleteSessionOptions(lead->parsed() ? *lead : *observe, options);
    } catch (const std::runtime_error& error) {
      std::cerr << "coreview-studio: " << error.what() << "\n";
      return kBadInput;
    }
    if (!why.empty()) {
      std::cerr << "coreview-studio: " << why << "\nRun 'coreview-studio " << ModeName(mode)
                << " --help' for the usage.\n";
      return kBadInput;
    }
#else
    std::cerr << "coreview-studio: this coreview-studio was built without the session service "
                 "over NATS (libnats-dev): 'lead' and 'observe' are not available\n";
    return kBadInput;
#endif
  }
  try {
    return Run(options, mode, screenshots, argv[0]);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "coreview-studio: " << error.what() << "\n";
  }
  return kBadInput;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return CoreviewStudio(argc, argv);
  } catch (const std::exception& error) {
    std::fputs("coreview-studio: ", stderr);
    std::fputs(error.what(), stderr);
    std::fputs("\n", stderr);
    return kBadInput;
  }
}
