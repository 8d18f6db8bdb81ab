// Three nats-servers of the test's own on loopback, joined in one cluster by
// routes, each on a free port; stopped with the object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "NatsServer.h"

namespace vel::testing {

class NatsCluster {
 public:
  static constexpr int kNodes = 3;

  // Starts the nodes and waits until a message published on each reaches a
  // subscriber on the next: the routes are up. iArguments go to every node.
  explicit NatsCluster(const std::vector<std::string>& iArguments = {});
  NatsCluster(const NatsCluster&) = delete;
  NatsCluster& operator=(const NatsCluster&) = delete;

  bool Running() const { return _error.empty(); }
  const std::string& Error() const { return _error; }
  NatsServer& Node(int iIndex) { return *_nodes.at(static_cast<std::size_t>(iIndex)); }
  // Every node's URL, separated by commas, node iFirst first and the others
  // in order after it.
  std::string Urls(int iFirst = 0) const;

 private:
  std::vector<std::unique_ptr<NatsServer>> _nodes;
  std::string _error;
};

}  // namespace vel::testing
