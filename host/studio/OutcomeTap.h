// A review seen through a tap: every step's outcome (what the person is told
// besides what the frames show) goes to a listener as well as to the runner.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Review.h"

namespace studio {

class OutcomeTap final : public coreview::Review {
 public:
  using Listener = std::function<void(const coreview::Outcome& iOutcome)>;

  OutcomeTap(coreview::Review& iReview, Listener iListener)
      : _review(iReview), _listener(std::move(iListener)) {}

  vel::RunLoop& Loop() override { return _review.Loop(); }
  void SetVariable(const std::string& iName, std::optional<std::string> iValue,
                   coreview::Done iDone) override {
    _review.SetVariable(iName, std::move(iValue), std::move(iDone));
  }
  void SetProjectLevel(int iLevel, coreview::Done iDone) override {
    _review.SetProjectLevel(iLevel, std::move(iDone));
  }
  void DefineDocument(vel::DocumentDefinition iDefinition, coreview::Done iDone) override {
    _review.DefineDocument(std::move(iDefinition), std::move(iDone));
  }
  const vel::DocumentLibrary& Documents() const override { return _review.Documents(); }
  bool Active() const override { return _review.Active(); }
  void Prepare(const coreview::Command& iCommand, coreview::Then<LaterStep> iReady) override;
  void States(coreview::Then<std::vector<coreview::ParticipantState>> iDone) override {
    _review.States(std::move(iDone));
  }
  std::optional<coreview::PresenceState> Presence() const override { return _review.Presence(); }

 private:
  coreview::Review& _review;
  Listener _listener;
};

}  // namespace studio
