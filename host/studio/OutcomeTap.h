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

  void SetVariable(const std::string& iName, std::optional<std::string> iValue) override {
    _review.SetVariable(iName, std::move(iValue));
  }
  void SetProjectLevel(int iLevel) override { _review.SetProjectLevel(iLevel); }
  void DefineDocument(vel::DocumentDefinition iDefinition) override {
    _review.DefineDocument(std::move(iDefinition));
  }
  bool Active() const override { return _review.Active(); }
  const vel::DocumentLibrary& Documents() const override { return _review.Documents(); }
  Step Prepare(const coreview::Command& iCommand) override;
  std::vector<coreview::ParticipantState> States() override { return _review.States(); }

 private:
  coreview::Review& _review;
  Listener _listener;
};

}  // namespace studio
