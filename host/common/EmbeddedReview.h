// A co-review whose participants all live in this process: the platform's
// embedded collaboration service carries the messages through one run loop.
#pragma once

#include <set>
#include <string>

#include "Review.h"
#include "vel/run/CoReview.h"
#include "vel/run/Document.h"
#include "vel/run/RunLoop.h"

namespace coreview {

class EmbeddedReview final : public Review {
 public:
  // A leader and iObservers observers; the sample documents are defined.
  explicit EmbeddedReview(int iObservers);
  EmbeddedReview(const EmbeddedReview&) = delete;
  EmbeddedReview& operator=(const EmbeddedReview&) = delete;

  void SetVariable(const std::string& iName, std::optional<std::string> iValue) override;
  void SetProjectLevel(int iLevel) override;
  void DefineDocument(vel::DocumentDefinition iDefinition) override;
  const vel::DocumentLibrary& Documents() const override { return _library; }
  bool Active() const override { return _review.Active(); }
  Step Prepare(const Command& iCommand) override;
  std::vector<ParticipantState> States() override;

  // For a program that shows the participants' frames and drives the loop itself.
  vel::EmbeddedCoReview& CoReview() { return _review; }
  const vel::EmbeddedCoReview& CoReview() const { return _review; }
  vel::RunLoop& RunLoop() { return _runLoop; }

 private:
  void RequireActive() const;
  std::string NextObserverName() const;
  Step PrepareAction(const Command& iCommand);

  vel::DocumentLibrary _library;
  vel::RunLoop _runLoop;
  vel::EmbeddedCoReview _review;
  // Names used with "workshop": workshops for every participant, joiners too.
  std::set<std::string, std::less<>> _workshops;
};

}  // namespace coreview
