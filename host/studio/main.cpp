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

#include "CheckedOutput.h"
#include "CommandWords.h"
#include "Display.h"
#include "DocumentFiles.h"
#include "Documentation.h"
#include "EmbeddedShownReview.h"
#include "EmbeddedStart.h"
#include "Failure.h"
#include "FileMessages.h"
#include "Gestures.h"
#include "Options.h"
#include "OutputFiles.h"
#include "Platform.h"
#include "Progress.h"
#include "RunOutput.h"
#include "Script.h"
#include "ScriptPlayer.h"
#include "SecretArguments.h"
#include "SessionOptions.h"
#include "Studio.h"
#include "vel/frame/ShortText.h"
#if VEL_NATS
#include "DistributedModes.h"
#endif

namespace {

using coreview::kBadInput;

int Play(QApplication& ioApplication, studio::EmbeddedShownReview& ioReview,
         studio::Studio& ioStudio, coreview::Script iScript, const coreview::Options& iOptions,
         const std::string& iScreenshots, std::ostream& oTimeline) {
  studio::ScriptPlayer player(ioReview, ioStudio, std::move(iScript), iScreenshots);
  QObject::connect(&player, &studio::ScriptPlayer::Finished,
                   [&](const std::optional<std::string>& iError) {
                     oTimeline.flush();
                     if (iError) {
                       std::cerr << *iError << "\n";
                       QApplication::exit(kBadInput);
                       return;
                     }
                     const vel::Expected<int> finished =
                         coreview::FinishRun(ioReview.Runner(), iOptions, oTimeline);
                     if (!finished)
                       std::cerr << "coreview-studio: " << finished.GetStatus().Why() << "\n";
                     QApplication::exit(finished ? *finished : kBadInput);
                   });
  player.Start();
  return ioApplication.exec();
}

enum class Mode { Embedded, Scripted, Lead, Observe };

const char* ModeName(Mode iMode) {
  return iMode == Mode::Lead ? "lead" : iMode == Mode::Observe ? "observe" : "";
}

// The script that a mode plays, read before anything runs, or why it could not be.
struct PlayedScript {
  coreview::Script script;
  vel::Status read;  // why it could not be, when it could not
};

int Run(const coreview::Options& iOptions, Mode iMode, PlayedScript iPlayed,
        const std::string& iScreenshots, char* iProgram) {
  // A mode that nobody needs to watch draws offscreen when there is no display.
  const bool unwatched = iMode == Mode::Scripted ||
                         (iMode == Mode::Lead && !iOptions.script.empty()) ||
                         (iMode == Mode::Observe && !iScreenshots.empty());
  if (const vel::Status screen = studio::ChooseScreen(unwatched, ModeName(iMode)); !screen) {
    std::cerr << "coreview-studio: " << screen.Why() << "\n";
    return kBadInput;
  }
  if (!iScreenshots.empty()) {
    std::error_code error;
    std::filesystem::create_directories(iScreenshots, error);
    if (error)
      return studio::Told(vel::Status::Failed(
          coreview::FileMessage(iScreenshots, "cannot be made as a folder", error.message())));
  }
  studio::QuietScreenNotes();
  // Qt reads no option of ours.
  int arguments = 1;
  char* program[] = {iProgram, nullptr};
  QApplication application(arguments, program);
  // A bad script stops before anything runs, as in coreview: the windows only
  // show why, and nothing is traced.
  const vel::Status& read = iPlayed.read;
#if VEL_NATS
  if (iMode == Mode::Lead && !read)
    return studio::TellFailure(studio::Telling(read), false, std::cerr);
  if (iMode == Mode::Lead) return studio::Lead(iOptions, std::move(iPlayed.script), iScreenshots);
  if (iMode == Mode::Observe) return studio::Observe(iOptions, iScreenshots);
#endif
  const bool scripted = iMode == Mode::Scripted;
  vel::Expected<std::unique_ptr<coreview::RunOutput>> output = coreview::RunOutput::Open(iOptions);
  if (!output) return studio::Told(output.GetStatus());
  if (vel::Status prepared =
          coreview::PreparePlatform(read ? (*output)->Trace() : nullptr, iOptions.tracePointers);
      !prepared)
    return studio::Told(prepared);
  const coreview::TraceRelease release;
  vel::Expected<std::unique_ptr<studio::EmbeddedShownReview>> opened =
      studio::EmbeddedShownReview::Open(iOptions.observers, (*output)->Timeline(), std::cerr);
  if (!opened) return studio::Told(opened.GetStatus());
  studio::EmbeddedShownReview& review = **opened;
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
  if (!read) {
    std::cerr << studio::Telling(read) << "\n";
    studio.ShowError(QString::fromStdString(read.Why()));
    QApplication::processEvents();
    return kBadInput;
  }
  return Play(application, review, studio, std::move(iPlayed.script), iOptions, iScreenshots,
              (*output)->Timeline());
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
      "bad usage, a bad script (FILE:LINE: reason), a file that cannot be read or written or\n"
      "output that could not be written. The script language and the JSON state are described\n"
      "in " +
      coreview::ReadMore("coreview-studio") + ".");
  app.set_version_flag("--version", "coreview-studio " COREVIEW_VERSION,
                       "Show the version and exit");
  // A shell's completion asks what may come next.
  if (argc > 1 && argv[1] == coreview::kCompleteWord) {
    coreview::PrintCompletion(coreview::CompleteWord(app, {argv + 2, argv + argc}), std::cout);
    return 0;
  }
  coreview::SecretArguments secrets;
  if (const auto why = secrets.Refuse(argc, argv, coreview::SecretArguments::OptionsOf(app))) {
    std::cerr << "coreview-studio: " << *why << "\n";
    return kBadInput;
  }
  // A usage error, then the help of the command it is about.
  const auto usage = [&secrets, &app](const std::string& iWhy, const CLI::App& iCommand) {
    const std::string help =
        &iCommand == &app ? "coreview-studio" : "coreview-studio " + iCommand.get_name();
    std::cerr << "coreview-studio: " << vel::ShortWords(secrets.Hide(iWhy)) << "\nRun '" << help
              << " --help' for the usage.\n";
    return kBadInput;
  };
  if (const auto problem = coreview::CheckWords(app, argc, argv))
    return usage(problem->message, *problem->command);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    return usage(error.what(), parsed.empty() ? app : *parsed.front());
  }
  coreview::ProgressLine::Allow(coreview::ProgressLine::AtTerminal(options.quiet),
                                "coreview-studio");
  Mode mode = run->parsed() ? Mode::Scripted : Mode::Embedded;
  if (lead->parsed()) mode = Mode::Lead;
  if (observe->parsed()) mode = Mode::Observe;
#if !VEL_NATS
  if (lead->parsed() || observe->parsed()) {
    std::cerr << "coreview-studio: this coreview-studio was built without the session service "
                 "over NATS (libnats-dev): 'lead' and 'observe' are not available\n";
    return kBadInput;
  }
#endif
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  const CLI::App& command = parsed.empty() ? app : *parsed.front();
  // The options made whole and checked, the script read: a usage error is
  // told with the help to read, a file that cannot be used as such. A script
  // that cannot be read is told in the windows.
  PlayedScript played;
  vel::Status completed;
#if VEL_NATS
  if (mode == Mode::Lead || mode == Mode::Observe)
    completed = coreview::CompleteSessionOptions(command, options);
#endif
  if (completed && !options.script.empty()) {
    vel::Expected<coreview::Script> loaded = coreview::LoadScript(options.script);
    if (loaded)
      played.script = std::move(*loaded);
    else
      played.read = loaded.GetStatus();
  }
  if (completed)
    completed =
        coreview::CheckOutputConflicts(options, coreview::InputFiles(options, &played.script));
  if (completed) completed = coreview::CheckOutputFiles(options);
  if (!completed && completed.GetKind() != vel::Status::Kind::BadInput)
    return studio::Told(completed);
  if (!completed) return usage(completed.Why(), command);
  try {
    return Run(options, mode, std::move(played), screenshots, argv[0]);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "coreview-studio: " << error.what() << "\n";
  }
  return kBadInput;
}

}  // namespace

int main(int argc, char** argv) {
  // Every write to standard output is checked: what could not be written is
  // told last, and the status says so.
  coreview::StandardStreams streams;
  int status = kBadInput;
  try {
    status = CoreviewStudio(argc, argv);
  } catch (const std::exception& error) {
    std::fputs("coreview-studio: ", stderr);
    std::fputs(error.what(), stderr);
    std::fputs("\n", stderr);
  }
  return streams.Finish(status, "coreview-studio");
}
