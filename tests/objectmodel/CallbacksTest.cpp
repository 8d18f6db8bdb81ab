// Registration, removal and dispatch of callbacks, including changes made
// from inside a callback and the end of either side.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vel/VELEventSubscriber.h"
#include "vel/VELFrmLayout.h"

namespace {

// One delivered callback. Tests compare whole vectors of these, so a single expectation fixes the
// number of calls, their order and their arguments. The defaulted equality compares the strings by
// text and from by address.
struct Call {
  std::string subscriber;
  // Copied into a string, so the entry stays readable after the buffer or temporary that held the
  // name has changed or gone.
  std::string event;
  void* from;
  VELSubscriberData data;
  friend bool operator==(const Call&, const Call&) = default;
};

// A subscriber that appends to a log it does not own. Several recorders share one log, which makes
// the order of calls across subscribers visible; the log must outlive them.
class Recorder final : public VELEventSubscriber {
 public:
  Recorder(std::string iName, std::vector<Call>& oCalls)
      : _name(std::move(iName)), _calls(oCalls) {}

  void OnEvent(VELCallbackInfo iEvent, void* iFrom, VELNotification*, VELSubscriberData iData,
               VELCallback) {
    // Logged before the hook runs, so a hook that releases this recorder still leaves its entry in
    // the outside log.
    _calls.push_back({_name, iEvent, iFrom, iData});
    if (then) then();
  }

  std::function<void()> then;

 private:
  std::string _name;
  std::vector<Call>& _calls;
};

constexpr const char* kOpened = "Opened";
constexpr const char* kClosed = "Closed";

class CallbacksTest : public ::testing::Test {
 protected:
  // Fixes the publisher and the handler. Tests that need another publisher or a heap subscriber
  // call AddCallback directly.
  VELCallback Subscribe(Recorder& iSubscriber, const char* iEvent, void* iData = nullptr) {
    return AddCallback(&iSubscriber, &publisher, iEvent, &Recorder::OnEvent, iData);
  }

  // Declared before the recorders because they keep a reference to it; members are destroyed in
  // reverse, so the log goes last.
  std::vector<Call> calls;
  VELEventSubscriber publisher;
  Recorder first{"first", calls};
  Recorder second{"second", calls};
};

TEST_F(CallbacksTest, DispatchCallsMatchingRegistrationsInOrderWithTheirArguments) {
  int data = 0;
  // second registers before first, so the expected order is that of registration, not of
  // declaration.
  Subscribe(second, kOpened, &data);
  Subscribe(first, kOpened);
  Subscribe(first, kClosed);
  int concerned = 0;
  publisher.DispatchCallbacks(kOpened, &concerned, nullptr);
  EXPECT_EQ(calls, (std::vector<Call>{{"second", kOpened, &concerned, &data},
                                      {"first", kOpened, &concerned, nullptr}}));
}

TEST_F(CallbacksTest, RemovalsTakeOnlyWhatTheyName) {
  int data = 0;
  Subscribe(first, kOpened);
  Subscribe(first, kOpened, &data);
  Subscribe(first, kClosed);
  Subscribe(second, kOpened);
  // The null data is a value to match, not a wildcard: of first's two kOpened registrations the
  // one with &data stays. Four registrations become three, two of them for kOpened.
  RemoveCallbacksOn(&first, &publisher, kOpened, nullptr);
  EXPECT_EQ(publisher.CountCallbacks(kOpened), 2);
  // Takes first's registrations whatever their event or data, here kOpened with &data and kClosed,
  // and leaves the one of second.
  RemoveSubscriberCallbacks(&first, &publisher);
  EXPECT_EQ(publisher.CountCallbacks(), 1);
  publisher.DispatchCallbacks(kOpened, nullptr, nullptr);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].subscriber, "second");
}

// Names are matched by their text wherever it is kept: a buffer that held one
// name and now holds another, or a copy made after the registration.
TEST_F(CallbacksTest, EventsAreMatchedByTheirTextNotWhereItLives) {
  char reused[16] = "Opened";
  Subscribe(first, reused);
  // The same address now reads "Moved". If the address were the key, both registrations would
  // answer to one name.
  std::snprintf(reused, sizeof reused, "%s", "Moved");
  Subscribe(second, reused);
  const std::string opened(kOpened);
  const std::string moved("Moved");
  EXPECT_EQ(publisher.CountCallbacks(opened.c_str()), 1);
  publisher.DispatchCallbacks(opened.c_str(), nullptr, nullptr);
  publisher.DispatchCallbacks(moved.c_str(), nullptr, nullptr);
  // Dispatching a name nobody registered is allowed and adds no call.
  publisher.DispatchCallbacks("Never registered", nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<Call>{{"first", kOpened, nullptr, nullptr},
                                      {"second", "Moved", nullptr, nullptr}}));
  RemoveCallbacksOn(&second, &publisher, moved.c_str(), nullptr);
  EXPECT_EQ(publisher.CountCallbacks("Moved"), 0);
  EXPECT_EQ(publisher.CountCallbacks("Never registered"), 0);
  EXPECT_EQ(publisher.CountCallbacks(), 1);
}

// The frame's own names are kept where every name is kept: a pointer into
// one of them names the rest of its text, not the name it is part of.
TEST_F(CallbacksTest, APartOfAFrameEventNameIsANameOfItsOwn) {
  const char* activated = VELFrmWindow::WINDOW_ACTIVATED();
  // Skips the "::" of "VELFrmWindow::WINDOW_ACTIVATED", so tail points into the middle of the
  // frame's own text instead of at a copy.
  const char* tail = std::strchr(activated, ':') + 2;
  ASSERT_STREQ(tail, "WINDOW_ACTIVATED");
  Subscribe(first, tail);
  Subscribe(second, activated);
  // A literal with the text of tail reaches first alone; second is registered under the full name
  // and stays silent.
  publisher.DispatchCallbacks("WINDOW_ACTIVATED", nullptr, nullptr);
  EXPECT_EQ(publisher.CountCallbacks(tail), 1);
  EXPECT_EQ(publisher.CountCallbacks(std::string(activated).c_str()), 1);
  EXPECT_EQ(calls, (std::vector<Call>{{"first", "WINDOW_ACTIVATED", nullptr, nullptr}}));
}

TEST_F(CallbacksTest, ACallbackMayRemoveItselfAndOthersDuringTheDispatch) {
  Subscribe(first, kOpened);
  Subscribe(second, kOpened);
  // second is still due in the running dispatch when first removes it, so it must be skipped
  // there. The later dispatch finds no registration, which leaves one call for both dispatches.
  first.then = [&] {
    RemoveSubscriberCallbacks(&first, &publisher);
    RemoveSubscriberCallbacks(&second, &publisher);
  };
  publisher.DispatchCallbacks(kOpened, nullptr, nullptr);
  publisher.DispatchCallbacks(kOpened, nullptr, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(publisher.CountCallbacks(), 0);
}

TEST_F(CallbacksTest, ARegistrationMadeDuringADispatchWaitsForTheNextOne) {
  Subscribe(first, kOpened);
  first.then = [&] {
    first.then = nullptr;
    Subscribe(second, kOpened);
  };
  publisher.DispatchCallbacks(kOpened, nullptr, nullptr);
  EXPECT_EQ(calls.size(), 1u);
  publisher.DispatchCallbacks(kOpened, nullptr, nullptr);
  // One call from the first dispatch, then first and second in the next: 1 + 2 = 3.
  EXPECT_EQ(calls.size(), 3u);
}

// A registration removed and made again during a dispatch, as the command
// availability does at every request, waits for the next dispatch, and comes
// back where a new registration would go: in place when nothing after it
// lives, else last.
TEST_F(CallbacksTest, ARegistrationMadeAgainDuringADispatchWaitsAndGoesWhereANewOneWould) {
  struct Case {
    const char* name;
    bool secondFirst;  // registered before the other
    bool byFirst;      // first's callback removes and makes second again, else second's own
    std::vector<std::string> now;
    std::vector<std::string> next;
  };
  const Case cases[] = {
      {"the last one, by itself", false, false, {"first", "second"}, {"first", "second"}},
      {"one before another, by itself", true, false, {"second", "first"}, {"first", "second"}},
      {"the last one, by the one before", false, true, {"first"}, {"first", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Call> own;
    VELEventSubscriber table;
    Recorder a("first", own);
    Recorder b("second", own);
    const auto subscribe = [&](Recorder& iWho) {
      return AddCallback(&iWho, &table, kOpened, &Recorder::OnEvent, nullptr);
    };
    VELCallback before = 0;
    VELCallback again = 0;
    if (c.secondFirst) {
      subscribe(b);
      subscribe(a);
    } else {
      subscribe(a);
      before = subscribe(b);
    }
    Recorder& remover = c.byFirst ? a : b;
    bool done = false;
    remover.then = [&] {
      if (std::exchange(done, true)) return;
      RemoveCallbacksOn(&b, &table, kOpened, nullptr);
      again = subscribe(b);
    };
    // Who was called, in order, by a dispatch.
    const auto dispatch = [&] {
      own.clear();
      table.DispatchCallbacks(kOpened, nullptr, nullptr);
      std::vector<std::string> called;
      called.reserve(own.size());
      for (const Call& call : own) called.push_back(call.subscriber);
      return called;
    };
    EXPECT_EQ(dispatch(), c.now);
    EXPECT_GT(again, before);
    EXPECT_EQ(dispatch(), c.next);
    EXPECT_EQ(table.CountCallbacks(), 2);
  }
}

// A removal whose registration is the last one made, as at every command
// availability request, takes what it names and nothing else, whatever else
// the subscriber holds on the publisher; made again, the registration works
// as a new one would.
TEST_F(CallbacksTest, ARemovalOfTheLastRegistrationTakesWhatItNamesOnly) {
  int x = 0;
  int y = 0;
  struct Case {
    const char* name;
    std::function<void()> subscribe;  // first's registrations, second's before
    std::function<void()> remove;
    int opened;  // registrations of kOpened left
    int all;
  };
  const Case cases[] = {
      {"the subscriber's other event before it",
       [&] {
         Subscribe(first, kClosed);
         Subscribe(first, kOpened);
       },
       [&] { RemoveSubscriberCallbacks(&first, &publisher); }, 1, 1},
      {"the same event with other data before it",
       [&] {
         Subscribe(first, kOpened, &x);
         Subscribe(first, kOpened, &y);
       },
       [&] { RemoveCallbacksOn(&first, &publisher, kOpened, &y); }, 2, 2},
      {"made twice with the same data",
       [&] {
         Subscribe(first, kOpened, &x);
         Subscribe(first, kOpened, &x);
       },
       [&] { RemoveCallbacksOn(&first, &publisher, kOpened, &x); }, 1, 1},
      {"alone again once the other is gone",
       [&] {
         Subscribe(first, kClosed);
         Subscribe(first, kOpened, &x);
         RemoveCallbacksOn(&first, &publisher, kClosed, nullptr);
         RemoveCallbacksOn(&first, &publisher, kOpened, &x);
         Subscribe(first, kOpened, &x);
         Subscribe(first, kClosed);
       },
       [&] { RemoveSubscriberCallbacks(&first, &publisher); }, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveSubscriberCallbacks(&first, &publisher);
    RemoveSubscriberCallbacks(&second, &publisher);
    Subscribe(second, kOpened);
    c.subscribe();
    c.remove();
    EXPECT_EQ(publisher.CountCallbacks(kOpened), c.opened);
    EXPECT_EQ(publisher.CountCallbacks(), c.all);
    // Made again and taken again, as a request does, it comes and goes whole.
    for (int round = 0; round < 2; ++round) {
      Subscribe(first, kOpened, &y);
      EXPECT_EQ(publisher.CountCallbacks(kOpened), c.opened + 1);
      RemoveCallbacksOn(&first, &publisher, kOpened, &y);
      EXPECT_EQ(publisher.CountCallbacks(kOpened), c.opened);
    }
    Subscribe(first, kOpened, &y);
    calls.clear();
    publisher.DispatchCallbacks(kOpened, nullptr, nullptr);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (Call{"first", kOpened, nullptr, &y}));
    EXPECT_EQ(static_cast<int>(calls.size()), c.opened + 1);
  }
}

TEST_F(CallbacksTest, ASubscriberDestroyedInsideItsCallbackIsNeverCalledAgain) {
  auto* doomed = new Recorder("doomed", calls);
  AddCallback(doomed, &publisher, kOpened, &Recorder::OnEvent, nullptr);
  // Registered twice so that the running dispatch still has an entry for the destroyed subscriber
  // ahead of it. That entry must be passed over, and second must still get its call.
  AddCallback(doomed, &publisher, kOpened, &Recorder::OnEvent, nullptr);
  Subscribe(second, kOpened);
  // Gives up the sole reference, so the subscriber is destroyed while the publisher is in the
  // middle of calling it.
  doomed->then = [doomed] { doomed->Release(); };
  publisher.DispatchCallbacks(kOpened, nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<Call>{{"doomed", kOpened, nullptr, nullptr},
                                      {"second", kOpened, nullptr, nullptr}}));
  EXPECT_EQ(publisher.CountCallbacks(), 1);
}

TEST_F(CallbacksTest, APublisherDestroyedDuringItsDispatchEndsTheDispatch) {
  std::vector<Call> own;
  Recorder a("a", own);
  Recorder b("b", own);
  auto* doomed = new VELEventSubscriber();
  AddCallback(&a, doomed, kOpened, &Recorder::OnEvent, nullptr);
  AddCallback(&b, doomed, kOpened, &Recorder::OnEvent, nullptr);
  // The publisher goes while its own DispatchCallbacks is still on the stack. The dispatch must
  // then stop without reading the publisher again, so b, next in order, gets no call.
  a.then = [doomed] { doomed->Release(); };
  doomed->DispatchCallbacks(kOpened, nullptr, nullptr);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].subscriber, "a");
}

TEST_F(CallbacksTest, EitherSideGoingAwayLeavesNoRegistrationBehind) {
  auto* subscriber = new Recorder("gone", calls);
  AddCallback(subscriber, &publisher, kOpened, &Recorder::OnEvent, nullptr);
  subscriber->Release();
  EXPECT_EQ(publisher.CountCallbacks(), 0);
  publisher.DispatchCallbacks(kOpened, nullptr, nullptr);
  EXPECT_TRUE(calls.empty());

  // The other direction: the publisher goes first, and first must forget it, since both the
  // removal below and the end of first come later.
  auto* gonePublisher = new VELEventSubscriber();
  AddCallback(&first, gonePublisher, kOpened, &Recorder::OnEvent, nullptr);
  gonePublisher->Release();
  // The subscriber outlives the publisher and removes nothing it should not.
  RemoveSubscriberCallbacks(&first, &publisher);
}

}  // namespace
