// What an observer answers to the leader's requests (its state, the actions a
// script gives it, the settings of the review) and how it takes the settings
// and the documents that the leader hands it, wherever the observer runs: a
// process of coreview or coreview-studio, or a web page.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Review.h"
#include "State.h"
#include "vel/frame/Document.h"
#include "vel/frame/Participant.h"

namespace coreview {

class ObserverRequests {
 public:
  struct Hooks {
    // The observer's state, with what its session dropped.
    std::function<ParticipantState()> state;
    // Prints what its frame did since it last said so.
    std::function<void()> report;
    // Carries out one of its own actions: what it told the person, or why not.
    std::function<vel::Expected<Outcome>(const Command& iCommand)> act;
    // What its actions told its person, when the leader asked for them.
    std::function<void(const std::vector<std::string>& iNotes)> notes;
  };

  // iReadsLeaderFiles: started by the leader's own process, on its machine,
  // it reads the files the leader reads. iTrace: its trace lines, which go
  // to the leader with each report when asked.
  ObserverRequests(vel::Participant& iSelf, vel::DocumentLibrary& ioLibrary, bool iReadsLeaderFiles,
                   std::ostringstream* iTrace, Hooks iHooks);

  // A document the leader shares from a file of which this observer has no
  // copy: its windows stay closed here until it has one.
  struct Lacking {
    std::string document;
    std::string digest;  // of the leader's file
    std::string file;    // the leader's file's name, without its folder
  };
  const std::vector<Lacking>& LackingDocuments() const { return _lacking; }
  // The lacking document of which a file of that digest is a copy, or bad
  // input saying why iFile is none.
  vel::Expected<std::string> LackingWithDigest(const std::string& iDigest,
                                               const std::string& iFile) const;
  // A copy of a lacking document, read under the leader's name: defined here,
  // and lacking no more.
  vel::Status DefineCopy(vel::DocumentDefinition iDefinition);

  // The answer's body to a request's body.
  std::string Handle(const std::string& iBody);
  // The settings that the leader gives a newcomer.
  void Setup(const std::string& iSetup);
  // A document the leader shares, defined unless this observer has it. One
  // that cannot be taken is told to the person in a notice.
  void Define(const std::string& iDefinition);

 private:
  // A script line that the leader asks this observer to check, or to act.
  vel::Status CheckOrAct(bool iAct, const std::string& iLine, nlohmann::json& oReply);
  // The leader's file document. An observer with a copy of its own keeps it:
  // the leader's digest tells whether it may be opened when it is shared. An
  // observer that this leader's process started on its own machine reads the
  // leader's file; any other one is never made to read a file the leader names.
  vel::Status DefineFile(const nlohmann::json& iFile);

  vel::Participant& _self;
  vel::DocumentLibrary& _library;
  bool _readsLeaderFiles;
  std::ostringstream* _trace;
  Hooks _hooks;
  std::vector<Lacking> _lacking;
};

}  // namespace coreview
