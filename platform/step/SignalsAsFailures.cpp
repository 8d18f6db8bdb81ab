#include "SignalsAsFailures.h"

#include <pthread.h>
#include <OSD.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>

#include <array>
#include <cstddef>
#include <utility>

namespace vel::step {
namespace {

constexpr std::array<int, 4> kFaults{SIGSEGV, SIGBUS, SIGFPE, SIGILL};
using FaultActions = std::array<struct sigaction, kFaults.size()>;

// OpenCASCADE's handlers of the faults. It installs its handlers for every
// signal it knows at once (Ctrl-C and SIGHUP among them, which it swallows),
// so they are taken once, while the program starts and no other thread is
// there to receive a signal, with every signal held back; all the process's
// own handlers are back before the signals are let through.
FaultActions TakeOpenCascadesHandlers() {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::array<struct sigaction, NSIG> own{};
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, nullptr, &own[signal]);
  // No floating-point traps: a division by zero in the geometry stays a number.
  OSD::SetSignal(OSD_SignalMode_Set, false);
  FaultActions theirs{};
  for (std::size_t i = 0; i < kFaults.size(); ++i) sigaction(kFaults[i], nullptr, &theirs[i]);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &own[signal], nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return theirs;
}

const FaultActions openCascades = TakeOpenCascadesHandlers();
// The process's own, while a SignalsAsFailures lives.
FaultActions own{};
// This thread is in a Guarded call.
constinit thread_local bool guarding = false;

std::size_t IndexOf(int iSignal) {
  std::size_t index = 0;
  while (index + 1 < kFaults.size() && kFaults[index] != iSignal) ++index;
  return index;
}

extern "C" void OnFault(int iSignal, siginfo_t* iInfo, void* iContext) {
  const std::size_t index = IndexOf(iSignal);
  if (guarding) {
    // OpenCASCADE's jumps back to the Guarded call, which throws; the fault
    // is let through again for the next one.
    sigset_t fault;
    sigemptyset(&fault);
    sigaddset(&fault, iSignal);
    pthread_sigmask(SIG_UNBLOCK, &fault, nullptr);
    const struct sigaction& theirs = openCascades[index];
    if (theirs.sa_flags & SA_SIGINFO)
      theirs.sa_sigaction(iSignal, iInfo, iContext);
    else if (theirs.sa_handler != SIG_DFL && theirs.sa_handler != SIG_IGN)
      theirs.sa_handler(iSignal);
    return;
  }
  // Anywhere else the process handles it as it would without an import: a
  // fault comes again when its instruction runs again, a signal that was sent
  // is sent again.
  sigaction(iSignal, &own[index], nullptr);
  if (iInfo->si_code <= 0) raise(iSignal);
}

}  // namespace

SignalsAsFailures::SignalsAsFailures() {
  struct sigaction dispatch {};
  dispatch.sa_sigaction = &OnFault;
  dispatch.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&dispatch.sa_mask);
  for (std::size_t i = 0; i < kFaults.size(); ++i) sigaction(kFaults[i], &dispatch, &own[i]);
}

SignalsAsFailures::~SignalsAsFailures() {
  for (std::size_t i = 0; i < kFaults.size(); ++i) sigaction(kFaults[i], &own[i], nullptr);
}

void Guarded(const std::function<void()>& iCall) {
  // Put back as OpenCASCADE's exception leaves, after its jump to here.
  struct Guarding {
    Guarding() : was(std::exchange(guarding, true)) {}
    Guarding(const Guarding&) = delete;
    Guarding& operator=(const Guarding&) = delete;
    ~Guarding() { guarding = was; }
    bool was;
  } scope;
  OCC_CATCH_SIGNALS
  iCall();
}

}  // namespace vel::step
