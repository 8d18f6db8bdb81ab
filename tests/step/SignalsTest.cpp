// OpenCASCADE's signal handling while a STEP file is read: a fault in one of
// its calls comes out as its exception, every time; everything else keeps the
// process's own handling (Ctrl-C, another thread's crash).
#include <gtest/gtest.h>
#include <unistd.h>
#include <Standard_Failure.hxx>

#include <csignal>
#include <cstring>
#include <thread>

#include "SignalsAsFailures.h"

namespace {

using vel::step::Guarded;
using vel::step::SignalsAsFailures;

TEST(SignalsAsFailures, AFaultInAGuardedCallIsAFailureEveryTime) {
  const SignalsAsFailures signals;
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGBUS})
    EXPECT_THROW(Guarded([fault] { raise(fault); }), Standard_Failure) << strsignal(fault);
}

volatile std::sig_atomic_t interrupted = 0;

TEST(SignalsAsFailures, CtrlCReachesTheProcesssOwnHandler) {
  struct sigaction own {};
  own.sa_handler = [](int) { interrupted = 1; };
  struct sigaction before {};
  sigaction(SIGINT, &own, &before);
  {
    const SignalsAsFailures signals;
    Guarded([] { raise(SIGINT); });
  }
  sigaction(SIGINT, &before, nullptr);
  EXPECT_EQ(interrupted, 1);
}

TEST(SignalsAsFailuresDeathTest, AnotherThreadsCrashReachesTheProcesssOwnHandler) {
  constexpr int kOwnHandlerRan = 42;
  EXPECT_EXIT(
      {
        struct sigaction own {};
        own.sa_handler = [](int) { _exit(kOwnHandlerRan); };
        sigaction(SIGSEGV, &own, nullptr);
        const SignalsAsFailures signals;
        std::thread([] { raise(SIGSEGV); }).join();
        _exit(0);
      },
      ::testing::ExitedWithCode(kOwnHandlerRan), "");
}

}  // namespace
