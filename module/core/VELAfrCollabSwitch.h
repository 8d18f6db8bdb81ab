// The enable switch of a synchronization: the project toggle level combined
// with one environment variable, each read once per process.
#pragma once

class VELAfrCollabSwitch {
 public:
  explicit constexpr VELAfrCollabSwitch(const char* iVariable) : _variable(iVariable) {}

  // Inline once both are read: every send and receive asks.
  bool IsEnabled() { return _answer >= 0 ? _answer != 0 : ReadAndDecide(); }

 private:
  bool ReadAndDecide();

  const char* _variable;
  // The answer once both are read, -1 before.
  signed char _answer = -1;
  bool _levelRead = false;
  int ProjectActivationLevel = 0;
  // -2 not read yet, -1 not set, 0 set to anything but 1, 1 set to 1.
  int EnvironmentSwitchState = -2;
};

// The gate of a switched operation: traces "Dravik variable not active" and
// answers false while the switch is off.
bool VELAfrCollabSwitchedOn(VELAfrCollabSwitch& ioSwitch);
