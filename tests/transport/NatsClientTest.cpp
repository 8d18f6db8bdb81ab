// The NATS connection against a real server on loopback: delivery on the run
// loop in order, large payloads, server loss and return, no server at all, a
// list of servers tried in order, and URLs shown without user information.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "NatsServer.h"
#include "vel/nats/NatsClient.h"

namespace {

using namespace std::chrono_literals;

class NatsClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Running()) << server.Error(); }

  std::unique_ptr<vel::NatsClient> Connect() {
    vel::NatsSettings settings;
    settings.url = server.Url();
    auto client = vel::NatsClient::Connect(settings, runLoop);
    EXPECT_TRUE(client) << client.GetStatus().Why();
    return client ? std::move(*client) : nullptr;
  }

  // Runs the loop until the condition holds or a few seconds pass.
  template <class Condition>
  bool RunUntil(Condition&& iCondition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!iCondition() && std::chrono::steady_clock::now() < deadline) runLoop.RunOne(10ms);
    return iCondition();
  }

  vel::testing::NatsServer server;
  vel::RunLoop runLoop;
};

TEST_F(NatsClientTest, MessagesArriveOnTheRunLoopInOrder) {
  auto publisher = Connect();
  auto subscriber = Connect();
  ASSERT_TRUE(publisher && subscriber);
  std::vector<std::string> received;
  const std::thread::id loop = std::this_thread::get_id();
  bool onLoop = true;
  const vel::Status subscribed =
      subscriber->Subscribe("test.order", [&](const std::string&, const std::string& iData) {
        onLoop = onLoop && std::this_thread::get_id() == loop;
        received.push_back(iData);
      });
  ASSERT_TRUE(subscribed) << subscribed.Why();
  const vel::Status flushed = subscriber->Flush(2s);
  ASSERT_TRUE(flushed) << flushed.Why();
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(publisher->Publish("test.order", std::to_string(i)));
  ASSERT_TRUE(publisher->Flush(2s));
  ASSERT_TRUE(RunUntil([&] { return received.size() == 500; }));
  for (int i = 0; i < 500; ++i) EXPECT_EQ(received[static_cast<std::size_t>(i)], std::to_string(i));
  EXPECT_TRUE(onLoop);
  EXPECT_EQ(publisher->MaxPayload(), 1u << 20);
}

TEST_F(NatsClientTest, NoServerSaysHowToStartOne) {
  server.Stop();
  vel::NatsSettings settings;
  settings.url = "nats://reviewer:s3cret@127.0.0.1:" + std::to_string(server.Port());
  const auto client = vel::NatsClient::Connect(settings, runLoop);
  EXPECT_FALSE(client);
  const std::string error = client.GetStatus().Why();
  EXPECT_EQ(error, "no NATS server reachable at nats://127.0.0.1:" + std::to_string(server.Port()) +
                       " (start one with: nats-server -a 127.0.0.1 -p " +
                       std::to_string(server.Port()) + ")");
  EXPECT_EQ(error.find("s3cret"), std::string::npos);
}

TEST_F(NatsClientTest, AServerThatGoesAwayAndComesBackIsReportedBothWays) {
  auto client = Connect();
  ASSERT_TRUE(client);
  std::vector<vel::NatsEvent> events;
  client->SetEventHandler([&](vel::NatsEvent iEvent) { events.push_back(iEvent); });
  server.Stop();
  ASSERT_TRUE(RunUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events.front(), vel::NatsEvent::Disconnected);
  ASSERT_TRUE(server.Start()) << server.Error();
  ASSERT_TRUE(RunUntil([&] { return events.size() >= 2; }));
  EXPECT_EQ(events.back(), vel::NatsEvent::Reconnected);
}

TEST_F(NatsClientTest, NothingReachesAClientThatIsGone) {
  auto publisher = Connect();
  auto subscriber = Connect();
  int received = 0;
  ASSERT_TRUE(subscriber->Subscribe("test.gone",
                                    [&](const std::string&, const std::string&) { ++received; }));
  ASSERT_TRUE(subscriber->Flush(2s));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(publisher->Publish("test.gone", "x"));
  ASSERT_TRUE(publisher->Flush(2s));
  std::this_thread::sleep_for(100ms);
  subscriber.reset();
  runLoop.RunUntilIdle();
  EXPECT_EQ(received, 0);
}

// A client that goes while messages pour in for its subscription: the
// library's reader must be done with the subscription before it is freed.
TEST_F(NatsClientTest, AClientGoesSafelyWhileMessagesPourIn) {
  auto publisher = Connect();
  ASSERT_TRUE(publisher);
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    while (!stop) static_cast<void>(publisher->Publish("test.flood", "x"));
  });
  for (int i = 0; i < 40; ++i) {
    auto subscriber = Connect();
    ASSERT_TRUE(subscriber);
    ASSERT_TRUE(subscriber->Subscribe("test.flood", [](const std::string&, const std::string&) {}));
    ASSERT_TRUE(subscriber->Flush(2s));
    std::this_thread::sleep_for(2ms);
  }
  stop = true;
  flood.join();
  runLoop.RunUntilIdle();
}

TEST_F(NatsClientTest, AListOfServersIsTriedInOrderAndShownWithoutSecrets) {
  vel::NatsSettings settings;
  // Nobody listens on the first; the second is the server.
  settings.url = "nats://someone:hunter2@127.0.0.1:1, " + server.Url();
  auto client = vel::NatsClient::Connect(settings, runLoop);
  ASSERT_TRUE(client) << client.GetStatus().Why();
  EXPECT_EQ((*client)->ConnectedUrl(), server.Url());
  EXPECT_EQ(vel::PrintableUrl(settings.url), "nats://127.0.0.1:1," + server.Url());

  settings.url = "nats://127.0.0.1:1,nats://me:hunter2@127.0.0.1:2";
  const auto none = vel::NatsClient::Connect(settings, runLoop);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.GetStatus().Why(),
            "no NATS server reachable at nats://127.0.0.1:1,nats://127.0.0.1:2 (start one with: "
            "nats-server -a 127.0.0.1 -p 1)");
}

TEST(PrintableUrlTest, UserInformationGoesFromEachUrl) {
  const struct {
    const char* url;
    const char* printable;
  } cases[] = {
      {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222"},
      {"nats://u:p@host:1", "nats://host:1"},
      {"tls://u@host:1,nats://v:w@other:2", "tls://host:1,nats://other:2"},
      {"host:1, u:p@host:2 ", "host:1,host:2"},
      {"nats://host:1/path@x", "nats://host:1/path@x"},  // not user information
  };
  for (const auto& c : cases) EXPECT_EQ(vel::PrintableUrl(c.url), c.printable) << c.url;
  EXPECT_EQ(vel::SplitUrls("a,,b"), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
