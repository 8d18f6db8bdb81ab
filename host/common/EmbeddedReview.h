// A co-review whose participants all live in this process: the platform's
// embedded collaboration service carries the messages. Everything it does
// is done before the call returns; its completions run at once.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "Review.h"
#include "vel/frame/Document.h"
#include "vel/service/CoReview.h"
#include "vel/service/RunLoop.h"

namespace coreview {

class EmbeddedReview final : public Review {
 public:
  // A leader and iObservers observers; the sample documents are defined.
  static vel::Expected<std::unique_ptr<EmbeddedReview>> Open(int iObservers);
  EmbeddedReview(const EmbeddedReview&) = delete;
  EmbeddedReview& operator=(const EmbeddedReview&) = delete;

  // The same operations, finished when they return.
  void SetVariable(const std::string& iName, std::optional<std::string> iValue);
  void SetProjectLevel(int iLevel);
  vel::Status DefineDocument(vel::DocumentDefinition iDefinition);
  vel::Expected<Step> Prepare(const Command& iCommand);
  std::vector<ParticipantState> States();

  vel::RunLoop& Loop() override { return _runLoop; }
  void SetVariable(const std::string& iName, std::optional<std::string> iValue,
                   Done iDone) override;
  void SetProjectLevel(int iLevel, Done iDone) override;
  void DefineDocument(vel::DocumentDefinition iDefinition, Done iDone) override;
  const vel::DocumentLibrary& Documents() const override { return _library; }
  bool Active() const override { return _review.Active(); }
  void Prepare(const Command& iCommand, Then<LaterStep> iReady) override;
  void States(Then<std::vector<ParticipantState>> iDone) override;

  // For a program that shows the participants' frames and drives the loop itself.
  vel::EmbeddedCoReview& CoReview() { return _review; }
  const vel::EmbeddedCoReview& CoReview() const { return _review; }
  vel::RunLoop& RunLoop() { return _runLoop; }

 private:
  EmbeddedReview();
  vel::Status RequireActive() const;
  std::string NextObserverName() const;
  vel::Expected<Step> PrepareAction(const Command& iCommand);

  vel::DocumentLibrary _library;
  vel::RunLoop _runLoop;
  vel::EmbeddedCoReview _review;
  // Names used with "workshop": workshops for every participant, joiners too.
  std::set<std::string, std::less<>> _workshops;
};

}  // namespace coreview
