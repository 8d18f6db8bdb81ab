// Writes the seed corpus: every message that a short scripted co-review
// sends, one file per message in the folder of its messenger, and the session
// frames that would carry them. Usage: fuzz_seed_corpus CORPUS_FOLDER
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "FuzzFrame.h"
#include "FuzzKey.h"
#include "vel/VELFrmEditor.h"
#include "vel/VELPathElement.h"
#include "vel/frame/Settings.h"
#include "vel/service/CoReview.h"
#include "vel/service/SessionFrame.h"

namespace {

void Select(vel::Participant& iLeader, std::initializer_list<const char*> iPaths) {
  VELCSO* set = VELFrmEditor::GetCurrentEditor()->GetCSO();
  set->Empty(0);
  int left = static_cast<int>(iPaths.size());
  for (const char* identifier : iPaths) {
    auto* path = new VELPathElement(vel::Document::ChainTo(*iLeader.ResolveOpenEntity(identifier)));
    set->AddElement(path, --left == 0 ? 1 : 0);
    path->Release();
  }
}

void Write(const std::filesystem::path& iFile, const std::string& iBytes) {
  std::ofstream(iFile, std::ios::binary) << iBytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seed_corpus CORPUS_FOLDER\n";
    return 2;
  }
  vel::SetProjectActivationLevel(1);
  vel::RunLoop runLoop;
  vel::EmbeddedCoReview review(vel::fuzzing::Library(), runLoop);
  vel::Participant& leader = review.AddParticipant("leader");
  review.AddParticipant("observer");
  leader.Record().recordSentMessages = true;
  leader.workshops.insert("Assembly");
  review.Start();
  review.Act(leader, [&] { leader.Layout().OpenWindow(*leader.LoadDocument("Bracket")); });
  review.Act(leader, [&] { Select(leader, {"Bracket/Body/Pad", "Bracket/Sketch"}); });
  review.Act(leader, [&] { Select(leader, {"Bracket/Body/Pocket"}); });
  review.Act(leader, [&] {
    VELFrmEditor::GetCurrentEditor()->SetUIActiveObject(
        VELPathElement(vel::Document::ChainTo(*leader.ResolveOpenEntity("Bracket/Body/Pad"))));
  });
  // The frame owns the command once it has run.
  review.Act(leader, [&] { new VELFrmActivateCommand(); });
  review.Act(leader, [&] { leader.Context().SetWorkbenchName("PartDesign"); });
  review.Act(leader, [&] { leader.Context().SetWorkshopName("Assembly"); });
  review.Act(leader, [&] {
    leader.nextWindowCollaborated = false;
    leader.Layout().OpenWindow(*leader.LoadDocument("Notes"));
  });
  review.Act(leader, [&] { leader.Layout().CloseWindow(leader.Layout().GetCurrentWindow()); });
  review.Sync();
  review.End();

  const std::map<std::string, std::string> folders = {{"VELAfrCollabFrmWindow", "window"},
                                                      {"VELAfrCollabSelection", "selection"},
                                                      {"VELAfrCollabUIActivation", "uiactivation"},
                                                      {"VELAfrCollabWorkbench", "workbench"}};
  const std::filesystem::path root = argv[1];
  std::map<std::string, int> counts;
  std::uint64_t sequence = 0;
  std::filesystem::create_directories(root / "session_frame");
  for (const vel::SentMessage& message : leader.Record().sent) {
    const std::string& folder = folders.at(message.messenger);
    std::filesystem::create_directories(root / folder);
    Write(root / folder / ("seed-" + std::to_string(++counts[folder])), message.bytes);
    // The streamer reads the same bytes behind a byte that chooses its reads.
    std::filesystem::create_directories(root / "streamer");
    Write(root / "streamer" / ("seed-" + std::to_string(sequence)),
          std::string(1, static_cast<char>(sequence * 37)) + message.bytes);
    // The frames of one message, small ones, so that it comes in parts,
    // sealed with the key of the session frame target: a seed of its own, for
    // inputs to stay short.
    vel::SessionFrame frame;
    frame.coReview = "review";
    frame.sender = "leader";
    frame.epoch = 1;
    frame.sequence = ++sequence;
    frame.messenger = message.messenger;
    frame.payload = message.bytes;
    std::string frames;
    const vel::FrameSeal seal = sequence % 3 == 0 ? vel::FrameSeal(vel::fuzzing::SignKey())
                                                  : vel::FrameSeal(vel::fuzzing::SealKey());
    for (const std::string& part : vel::SplitIntoFrames(frame, 160, seal)) {
      // As sealed, or sealed anew (and signed anew).
      frames.push_back(static_cast<char>(sequence & 1 ? 0 : sequence % 3 == 0 ? 3 : 1));
      frames.push_back(static_cast<char>(part.size() & 0xff));
      frames.push_back(static_cast<char>(part.size() >> 8));
      frames += part;
    }
    Write(root / "session_frame" / ("seed-" + std::to_string(sequence)), frames);
  }
  // The leader's first messages in one batch, signed.
  {
    vel::SessionFrame batch;
    batch.kind = vel::FrameKind::Batch;
    batch.coReview = "review";
    batch.sender = "leader";
    batch.epoch = 1;
    batch.sequence = 1;
    for (std::size_t i = 0; i < 4 && i < leader.Record().sent.size(); ++i) {
      vel::SessionFrame entry;
      entry.messenger = leader.Record().sent[i].messenger;
      entry.payload = leader.Record().sent[i].bytes;
      vel::AppendToBatch(batch.payload, entry);
    }
    const std::string bytes = vel::EncodeFrame(batch, vel::FrameSeal(vel::fuzzing::SignKey()));
    Write(root / "session_frame" / "seed-batch",
          std::string{'\0', static_cast<char>(bytes.size() & 0xff),
                      static_cast<char>(bytes.size() >> 8)} +
              bytes);
  }
  // The hello of an observer of each format before frames were sealed.
  for (std::uint8_t version = 1; version < vel::SessionFrame::kFirstSealedFormat; ++version) {
    vel::ControlRecord hello;
    hello.type = vel::ControlType::Hello;
    hello.client = "00000000000000aa";
    hello.name = "observer1";
    vel::SessionFrame frame;
    frame.kind = vel::FrameKind::Control;
    frame.coReview = "review";
    frame.sender = "observer1";
    frame.sequence = 1;
    frame.payload = vel::EncodeControl(hello, version);
    const std::string bytes = vel::EncodeUnsealedFrame(frame, version);
    Write(root / "session_frame" / ("seed-" + std::to_string(sequence + version)),
          std::string{'\0', static_cast<char>(bytes.size() & 0xff),
                      static_cast<char>(bytes.size() >> 8)} +
              bytes);
  }
  // The whole review as one observer session: every message behind its
  // messenger's record, and the observer's person switching windows between
  // the window messages.
  const std::map<std::string, char> records = {{"VELAfrCollabFrmWindow", '\x80'},
                                               {"VELAfrCollabSelection", '\x81'},
                                               {"VELAfrCollabUIActivation", '\x82'},
                                               {"VELAfrCollabWorkbench", '\x83'}};
  std::string session;
  for (const vel::SentMessage& message : leader.Record().sent) {
    session.push_back(records.at(message.messenger));
    session.push_back(static_cast<char>(message.bytes.size() & 0xff));
    session.push_back(static_cast<char>(message.bytes.size() >> 8));
    session += message.bytes;
    if (message.messenger == "VELAfrCollabFrmWindow") session.push_back('\x09');  // activate
  }
  session += "\x02\x0a\x84\x85";  // close two windows, then synchronize
  std::filesystem::create_directories(root / "session");
  Write(root / "session" / "seed-1", session);
  std::cout << "wrote the seeds of " << sequence << " messages to " << root.string() << "\n";
  return 0;
}
