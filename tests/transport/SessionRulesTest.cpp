// The rules that keep an observer in step with the leader's sequence, without
// a connection: what each frame comes to (applied, stale, a gap, a block for
// another observer, the resynchronization awaited, another leader), who owes
// the leader an answer, an observer's answer given again, the names given and
// the roster the leader tells.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vel/service/SessionRules.h"

namespace {

using vel::ControlType;
using Verdict = vel::ObserverSequence::Verdict;

// Leaves room on both sides: the steps use 3 as an earlier epoch and 8 as a later one.
constexpr std::uint64_t kEpoch = 7;
constexpr const char* kSelf = "observer1";
// The token of the request for a resynchronization; a resynchronization
// answers it unless a step says otherwise.
constexpr std::uint64_t kAsked = 31;

// One thing that happens to the observer's sequence, and what it must come to.
struct Step {
  // The operation decides which of the fields below are read; the others keep their defaults or a
  // filler.
  enum class Op { Take, Welcome, NeedResync } op = Op::Take;
  // Within kEpoch, unless epoch is given; a sign of life's: the leader's last
  // sequence sent.
  std::uint64_t sequence = 0;
  std::optional<ControlType> type;  // none: a messenger's message
  std::string to;
  std::optional<std::uint64_t> epoch;  // another leader's
  Verdict verdict = Verdict::Apply;    // Take
  bool asks = false;                   // NeedResync
  std::uint64_t token = kAsked;        // a resynchronization's
  std::uint64_t beat = 0;              // a sign of life's; 0: one past the last one
};

// Values are given by position, so the order of Step's fields matters to all these helpers. Token
// and beat are left out and keep their defaults, kAsked and 0.
Step Take(std::uint64_t iSequence, Verdict iVerdict) {
  return {Step::Op::Take, iSequence, std::nullopt, "", std::nullopt, iVerdict, false};
}
Step TakeRecord(std::uint64_t iSequence, ControlType iType, Verdict iVerdict,
                std::string iTo = "") {
  return {Step::Op::Take, iSequence, iType, std::move(iTo), std::nullopt, iVerdict, false};
}
Step FromEpoch(std::uint64_t iEpoch, std::uint64_t iSequence, std::optional<ControlType> iType,
               Verdict iVerdict) {
  return {Step::Op::Take, iSequence, iType, "", iEpoch, iVerdict, false};
}
// A sign of life of that beat, telling the leader's last sequence iLast.
Step Beat(std::uint64_t iLast, std::uint64_t iBeat, Verdict iVerdict) {
  // The sequence field carries the leader's last sequence here; the test moves it into the
  // record's token before the sequence sees it.
  Step step = TakeRecord(iLast, ControlType::Alive, iVerdict);
  step.beat = iBeat;
  return step;
}
// The verdict is a filler, since a welcome gives back nothing to compare.
Step Welcome(std::uint64_t iSequence) {
  return {Step::Op::Welcome, iSequence, std::nullopt, "", std::nullopt, Verdict::Apply, false};
}
// iAsks is what the call must return: true when a request is to go out now, false when one is
// already awaited or the observer is not welcomed yet.
Step NeedResync(bool iAsks) {
  return {Step::Op::NeedResync, 0, std::nullopt, "", std::nullopt, Verdict::Apply, iAsks};
}

// The name becomes the test's name, so letters, digits and underscores only, and no two alike.
struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const SequenceCase& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class ObserverSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

// Replays the steps on one sequence, so each verdict depends on all the steps before it. After a
// failed step the rest still run, and their failures may just follow from the first.
TEST_P(ObserverSequenceTest, EveryFrameComesToWhatTheRulesSay) {
  vel::ObserverSequence sequence;
  int index = 0;
  // The last beat used, kept across steps so that signs of life without a beat of their own count
  // as new ones.
  std::uint64_t beat = 0;
  for (const Step& step : GetParam().steps) {
    ++index;
    const std::uint64_t epoch = step.epoch.value_or(kEpoch);
    switch (step.op) {
      case Step::Op::Welcome:
        sequence.Welcome(epoch, step.sequence);
        break;
      case Step::Op::NeedResync:
        // A gap alone does not make the sequence wait. Its caller has to ask through NeedResync,
        // and the token given here is the one the awaited answer must carry.
        EXPECT_EQ(sequence.NeedResync(kAsked), step.asks) << "step " << index;
        break;
      case Step::Op::Take: {
        vel::ControlRecord record;
        if (step.type) {
          record.type = *step.type;
          record.to = step.to;
          record.token = step.token;
          // A sign of life is unsequenced: it tells the leader's last sequence
          // sent in its token, and counts its beats.
          if (*step.type == ControlType::Alive) {
            // Replaces the token set above, which is meant for a resynchronization.
            record.token = step.sequence;
            // Two signs of life without a beat count 1 and 2; after one with beat 3 the next would
            // be 4. A beat given by the step may also go back, which is how copies are played.
            beat = step.beat != 0 ? step.beat : beat + 1;
            record.beat = beat;
          }
        }
        // Signs of life have no place in the sequence and are taken with 0, so they do not use up
        // a number.
        const std::uint64_t taken = step.type == ControlType::Alive ? 0 : step.sequence;
        // A messenger's message has no control record, and a null pointer says so.
        EXPECT_EQ(sequence.Take(epoch, taken, step.type ? &record : nullptr, kSelf), step.verdict)
            << "step " << index;
        break;
      }
    }
  }
}

// After Welcome(5) the next in order is 6. Taking 8 is a gap and moves on to 8, so 9 applies
// unless a resynchronization was asked for. Beat(6, 2) is stale although it tells of a later
// frame, since its beat was seen: a copy must not cause a request. Skipped frames still use up
// their numbers, so after a block from 6 to 9 the next one applied is 10. A close at 9 counts even
// with 7 and 8 missing, but one at a number already passed does not.
INSTANTIATE_TEST_SUITE_P(
    Rules, ObserverSequenceTest,
    ::testing::Values(
        SequenceCase{
            "before_the_welcome_only_a_sign_of_life_counts",
            {Take(1, Verdict::Unwelcomed), TakeRecord(2, ControlType::Start, Verdict::Unwelcomed),
             TakeRecord(1, ControlType::Alive, Verdict::Alive),
             TakeRecord(3, ControlType::Close, Verdict::Unwelcomed), NeedResync(false)}},
        SequenceCase{"in_order_after_the_welcome",
                     {Welcome(5), Take(6, Verdict::Apply),
                      TakeRecord(7, ControlType::Share, Verdict::Apply), Take(8, Verdict::Apply)}},
        SequenceCase{"a_sequence_seen_is_stale",
                     {Welcome(5), Take(6, Verdict::Apply), Take(6, Verdict::Stale),
                      Take(5, Verdict::Stale), Take(7, Verdict::Apply)}},
        SequenceCase{"a_gap_jumps_ahead",
                     {Welcome(5), Take(8, Verdict::Gap), Take(9, Verdict::Apply)}},
        SequenceCase{"after_a_gap_only_the_resynchronization_for_this_observer_counts",
                     {Welcome(5), Take(8, Verdict::Gap), NeedResync(true), NeedResync(false),
                      Take(9, Verdict::Waiting),
                      TakeRecord(10, ControlType::Resync, Verdict::Waiting, "observer2"),
                      TakeRecord(12, ControlType::Resync, Verdict::Resynced, kSelf),
                      Take(13, Verdict::Apply), Take(12, Verdict::Stale)}},
        SequenceCase{"a_resynchronization_sets_the_sequence_anew_even_backwards",
                     {Welcome(20), NeedResync(true),
                      TakeRecord(15, ControlType::Resync, Verdict::Resynced, kSelf),
                      Take(16, Verdict::Apply)}},
        SequenceCase{"a_resynchronization_that_answers_another_request_is_a_copy",
                     {Welcome(20), NeedResync(true),
                      Step{Step::Op::Take, 21, ControlType::Resync, kSelf, std::nullopt,
                           Verdict::Waiting, false, kAsked - 1},
                      TakeRecord(22, ControlType::Resync, Verdict::Resynced, kSelf),
                      Take(23, Verdict::Apply)}},
        SequenceCase{
            "a_close_counts_only_in_its_place_in_the_sequence",
            {Welcome(5), Take(6, Verdict::Apply), TakeRecord(4, ControlType::Close, Verdict::Stale),
             TakeRecord(6, ControlType::Close, Verdict::Stale),
             TakeRecord(9, ControlType::Close, Verdict::Closed)}},
        SequenceCase{"a_sign_of_life_seen_before_is_a_copy",
                     {Welcome(5), Beat(5, 3, Verdict::Alive), Beat(5, 3, Verdict::Stale),
                      Beat(5, 2, Verdict::Stale), Beat(6, 2, Verdict::Stale),
                      Beat(5, 4, Verdict::Alive), Take(6, Verdict::Apply)}},
        SequenceCase{
            "a_block_for_another_observer_is_skipped_to_its_end",
            {Welcome(5), TakeRecord(6, ControlType::Only, Verdict::Skipped, "observer2"),
             Take(7, Verdict::Skipped), TakeRecord(8, ControlType::Request, Verdict::Skipped),
             TakeRecord(9, ControlType::All, Verdict::Skipped), Take(10, Verdict::Apply)}},
        SequenceCase{"a_block_for_this_observer_is_applied",
                     {Welcome(5), TakeRecord(6, ControlType::Only, Verdict::Skipped, kSelf),
                      Take(7, Verdict::Apply), TakeRecord(8, ControlType::All, Verdict::Skipped),
                      Take(9, Verdict::Apply)}},
        SequenceCase{"a_block_broken_by_a_gap_ends_with_the_resynchronization",
                     {Welcome(5), TakeRecord(6, ControlType::Only, Verdict::Skipped, "observer2"),
                      Take(9, Verdict::Gap), NeedResync(true),
                      TakeRecord(10, ControlType::Resync, Verdict::Resynced, kSelf),
                      Take(11, Verdict::Apply)}},
        SequenceCase{
            "a_sign_of_life_past_the_last_frame_seen_is_a_gap",
            {Welcome(5), Take(6, Verdict::Apply), TakeRecord(6, ControlType::Alive, Verdict::Alive),
             TakeRecord(8, ControlType::Alive, Verdict::Gap), NeedResync(true),
             TakeRecord(9, ControlType::Alive, Verdict::Alive),
             TakeRecord(10, ControlType::Resync, Verdict::Resynced, kSelf),
             TakeRecord(10, ControlType::Alive, Verdict::Alive), Take(11, Verdict::Apply)}},
        SequenceCase{"a_sign_of_life_before_the_welcome_asks_for_nothing",
                     {TakeRecord(9, ControlType::Alive, Verdict::Alive), Welcome(9),
                      TakeRecord(9, ControlType::Alive, Verdict::Alive), Take(10, Verdict::Apply)}},
        SequenceCase{
            "a_later_epoch_is_another_leader_its_sign_of_life_too",
            {Welcome(5), FromEpoch(8, 1, std::nullopt, Verdict::NewLeader),
             FromEpoch(8, 1, ControlType::Alive, Verdict::NewLeader),
             FromEpoch(kEpoch, 1, ControlType::Alive, Verdict::Alive), Take(6, Verdict::Apply)}},
        SequenceCase{
            "an_earlier_epoch_is_refused_whatever_it_holds",
            {FromEpoch(kEpoch, 1, ControlType::Alive, Verdict::Alive),
             FromEpoch(3, 1, ControlType::Welcome, Verdict::EarlierEpoch), Welcome(5),
             FromEpoch(3, 6, std::nullopt, Verdict::EarlierEpoch),
             FromEpoch(3, 7, ControlType::Close, Verdict::EarlierEpoch),
             FromEpoch(3, 9, ControlType::Alive, Verdict::EarlierEpoch), Take(6, Verdict::Apply)}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST(ObserverSequenceTest, TakingPartAnewForgetsEverythingButTheEpochsBefore) {
  vel::ObserverSequence sequence;
  sequence.Welcome(kEpoch, 5);
  // Fatal if it fails, since the reset below would otherwise have no pending request to clear.
  ASSERT_TRUE(sequence.NeedResync(kAsked));
  sequence.Reset(kEpoch + 1);
  EXPECT_FALSE(sequence.Welcomed());
  EXPECT_FALSE(sequence.Resyncing());
  // Sequence 9 would be a gap in the old epoch, and nobody is welcomed yet. The epoch is judged
  // before either, because the reset set the earliest one accepted to 8.
  EXPECT_EQ(sequence.Take(kEpoch, 9, nullptr, kSelf), Verdict::EarlierEpoch);
  // A connection lost before the welcome asks for nothing afterwards.
  sequence.HoldForResync(kAsked + 1);
  EXPECT_FALSE(sequence.Resyncing());
  sequence.Welcome(kEpoch + 1, 1);
  // The same call as before the welcome, which had no effect then and holds the sequence now.
  sequence.HoldForResync(kAsked + 1);
  EXPECT_TRUE(sequence.Resyncing());
  // Asked again, it waits for the answer to its first request still.
  sequence.HoldForResync(kAsked + 2);
  // Still 32, not 33. If the later token took over, the answer to the first request would look
  // like a copy and be passed over, as one of the cases above shows.
  EXPECT_EQ(sequence.ResyncToken(), kAsked + 1);
}

// Said hello again, an observer is welcomed again in its place: waiting for
// a resynchronization or not, it takes the sequence from there; a copy of an
// earlier welcome, or another leader's, is no welcome again.
TEST(ObserverSequenceTest, AWelcomeAgainSetsTheSequenceAnew) {
  vel::ObserverSequence sequence;
  sequence.Welcome(kEpoch, 5);
  EXPECT_EQ(sequence.Take(kEpoch, 6, nullptr, kSelf), Verdict::Apply);
  ASSERT_TRUE(sequence.NeedResync(kAsked));
  EXPECT_EQ(sequence.Take(kEpoch, 9, nullptr, kSelf), Verdict::Waiting);
  EXPECT_FALSE(sequence.WelcomesAgain(kEpoch, 5));
  EXPECT_FALSE(sequence.WelcomesAgain(kEpoch + 1, 12));
  ASSERT_TRUE(sequence.WelcomesAgain(kEpoch, 12));
  sequence.Welcome(kEpoch, 12);
  EXPECT_FALSE(sequence.Resyncing());
  EXPECT_EQ(sequence.Last(), 12u);
  EXPECT_EQ(sequence.Take(kEpoch, 13, nullptr, kSelf), Verdict::Apply);
}

// A process's first sequence number comes after every one of the processes
// before it with its key, whatever a clock says; without a key, far from any.
TEST(FirstObserverSequenceTest, EachProcessWithTheKeyNumbersPastTheOneBefore) {
  EXPECT_GT(vel::FirstObserverSequence(2), vel::FirstObserverSequence(1) + 1'000'000'000);
  EXPECT_GT(vel::FirstObserverSequence(3), vel::FirstObserverSequence(2));
  EXPECT_NE(vel::FirstObserverSequence(0), vel::FirstObserverSequence(0));
}

TEST(RateLimitTest, SoManyAtOnceThenSoManyASecond) {
  vel::RateLimit limit({.perSecond = 10, .burst = 3});
  const auto start = vel::RateLimit::Clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.Take(start)) << i;
  EXPECT_FALSE(limit.Take(start));
  // A tenth of a second gives one more, a whole second no more than the burst.
  EXPECT_TRUE(limit.Take(start + std::chrono::milliseconds(100)));
  EXPECT_FALSE(limit.Take(start + std::chrono::milliseconds(100)));
  const auto later = start + std::chrono::seconds(10);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.Take(later)) << i;
  EXPECT_FALSE(limit.Take(later));
  // A clock that goes back gives nothing.
  EXPECT_FALSE(limit.Take(start));
}

// The book is for request 4 and starts out waiting for three observers. It is done when each has
// answered or been dropped.
TEST(RequestBookTest, AnAnswerCountsOnceFromAnObserverAskedForThisRequest) {
  vel::RequestBook book(4, {"observer1", "observer2", "observer3"});
  // Being refused must not use up the observer's turn: its answer to request 4 still counts two
  // lines below.
  EXPECT_FALSE(book.Answer("observer1", 3, "late"));     // an older request
  EXPECT_FALSE(book.Answer("observer9", 4, "unasked"));  // not asked
  EXPECT_TRUE(book.Answer("observer1", 4, "one"));
  EXPECT_FALSE(book.Answer("observer1", 4, "again"));
  EXPECT_TRUE(book.IsWaitingFor("observer2"));
  // Dropping takes an observer off the list without an answer, so that one who leaves cannot hold
  // up the request. Here observer3 is still owed, so the book is not done.
  book.Drop("observer2");  // it left
  EXPECT_FALSE(book.IsWaitingFor("observer2"));
  EXPECT_FALSE(book.Done());
  EXPECT_TRUE(book.Answer("observer3", 4, "three"));
  EXPECT_TRUE(book.Done());
  // Holds the first answer of observer1, not the repeated one, and no entry at all for the
  // observer that was dropped.
  EXPECT_EQ(book.TakeAnswers(),
            (std::map<std::string, std::string>{{"observer1", "one"}, {"observer3", "three"}}));
}

// The caller asks For first, works the answer out when it is Fresh, and hands it to Remember. A
// repeat of that request then gets the stored text and nothing is worked out twice.
TEST(AnswerMemoTest, EachRequestIsAnsweredOnceAndTheSameAnswerComesAgain) {
  vel::AnswerMemo memo;
  ASSERT_EQ(memo.For(2), vel::AnswerMemo::Reply::Fresh);
  memo.Remember("state 2");
  EXPECT_EQ(memo.For(2), vel::AnswerMemo::Reply::Again);
  EXPECT_EQ(memo.Answer(), "state 2");
  // Older than the last request, whose answer is the only one kept, so there is nothing to give.
  EXPECT_EQ(memo.For(1), vel::AnswerMemo::Reply::None);
  // Numbers may jump: 5 after 2 is new like any higher one.
  ASSERT_EQ(memo.For(5), vel::AnswerMemo::Reply::Fresh);
  // The answer to request 2 is gone as soon as 5 is accepted, so it cannot be sent for the wrong
  // request before Remember is called.
  EXPECT_EQ(memo.Answer(), "");  // not worked out yet
  memo.Reset();
  // The reset forgets the highest number too; just before it, 1 was too old.
  EXPECT_EQ(memo.For(1), vel::AnswerMemo::Reply::Fresh);
}

TEST(RosterTest, EveryStandingGoesThereAndBack) {
  const std::vector<vel::RosterEntry> roster = {{"observer1", vel::Standing::Connected},
                                                {"observer2", vel::Standing::CatchingUp},
                                                {"alice", vel::Standing::Away},
                                                {"observer4", vel::Standing::Left}};
  const std::string text = vel::EncodeRoster(roster);
  // One line for each entry, a name, a space and the standing. "catching up" has a space of its
  // own, so a line cannot be split at its last space when it is read back.
  EXPECT_EQ(text, "observer1 connected\nobserver2 catching up\nalice away\nobserver4 left\n");
  EXPECT_EQ(vel::DecodeRoster(text), roster);
  EXPECT_TRUE(vel::DecodeRoster("").empty());
}

// Left out are a line that starts with a space and so has no name, one without a standing, and one
// with an unknown standing. The last line counts although no line break ends it.
TEST(RosterTest, LinesThatDoNotDecodeAreLeftOut) {
  EXPECT_EQ(vel::DecodeRoster("observer1 connected\n asleep\nobserver2\nobserver3 dancing\n"
                              "observer4 away"),
            (std::vector<vel::RosterEntry>{{"observer1", vel::Standing::Connected},
                                           {"observer4", vel::Standing::Away}}));
}

// The highest number decides, not how many names there are: "observer2" alone gives observer3, and
// the unused 1 is not filled in. Leading zeros are read as part of the number, so "observer007"
// leads to 8, while a bare "observer" has no number. Names of another shape do not count, which
// brings the result back to observer1 when nothing else is there.
TEST(ObserverNameTest, OnePastTheHighestNumberGiven) {
  const struct {
    std::vector<std::string> names;
    const char* next;
  } cases[] = {
      {{}, "observer1"},
      {{"observer1", "observer2"}, "observer3"},
      {{"observer2"}, "observer3"},
      {{"alice", "leader"}, "observer1"},
      {{"observer007", "observer"}, "observer8"},
      {{"observerX", "observer1x", "observer123456789"}, "observer1"},  // not numbers, or too long
  };
  for (const auto& c : cases) EXPECT_EQ(vel::NextObserverName(c.names), c.next);
}

}  // namespace
