#include "NatsCluster.h"

#include <nats/nats.h>

#include <chrono>

namespace vel::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  natsConnection* connection = nullptr;
  ~Connection() { natsConnection_Destroy(connection); }
};

// Whether a message published on iFrom reaches a subscriber on iTo.
bool Routed(const std::string& iFrom, const std::string& iTo) {
  Connection from;
  Connection to;
  if (natsConnection_ConnectTo(&from.connection, iFrom.c_str()) != NATS_OK ||
      natsConnection_ConnectTo(&to.connection, iTo.c_str()) != NATS_OK)
    return false;
  natsSubscription* subscription = nullptr;
  if (natsConnection_SubscribeSync(&subscription, to.connection, "cluster.probe") != NATS_OK)
    return false;
  bool routed = false;
  if (natsConnection_Flush(to.connection) == NATS_OK) {
    // The subscription's interest travels to the other node by its route.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    while (!routed && Clock::now() < deadline) {
      natsConnection_PublishString(from.connection, "cluster.probe", "probe");
      natsConnection_Flush(from.connection);
      natsMsg* message = nullptr;
      routed = natsSubscription_NextMsg(&message, subscription, 100) == NATS_OK;
      natsMsg_Destroy(message);
    }
  }
  natsSubscription_Destroy(subscription);
  return routed;
}

}  // namespace

NatsCluster::NatsCluster(const std::vector<std::string>& iArguments) {
  std::vector<int> routePorts(kNodes);
  _nodes.reserve(kNodes);
  for (int& port : routePorts) port = FreeLoopbackPort();
  for (int i = 0; i < kNodes; ++i) {
    std::string routes;
    for (int j = 0; j < kNodes; ++j) {
      if (j == i) continue;
      if (!routes.empty()) routes.append(",");
      routes.append("nats://127.0.0.1:")
          .append(std::to_string(routePorts[static_cast<std::size_t>(j)]));
    }
    std::vector<std::string> arguments = {
        "--cluster_name",
        "coreview-test",
        "--cluster",
        "nats://127.0.0.1:" + std::to_string(routePorts[static_cast<std::size_t>(i)]),
        "--routes",
        routes};
    arguments.insert(arguments.end(), iArguments.begin(), iArguments.end());
    _nodes.push_back(std::make_unique<NatsServer>(std::move(arguments)));
    if (!_nodes.back()->Running()) {
      _error = _nodes.back()->Error();
      return;
    }
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < kNodes; ++i)
    while (!Routed(Node(i).Url(), Node((i + 1) % kNodes).Url()))
      if (Clock::now() > deadline) {
        _error = "the cluster's routes did not come up within 20 s";
        return;
      }
}

std::string NatsCluster::Urls(int iFirst) const {
  std::string urls;
  for (int i = 0; i < kNodes; ++i) {
    if (i > 0) urls.append(",");
    urls.append(_nodes.at(static_cast<std::size_t>((iFirst + i) % kNodes))->Url());
  }
  return urls;
}

}  // namespace vel::testing
