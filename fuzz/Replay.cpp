// Runs a fuzz target's inputs in one process three times, in order, in the
// opposite order and shuffled, and compares what each input left each time
// (vel::fuzzing::LastOutcome). An outcome that changes with the inputs run
// before it means the target does not start each input afresh, and a crash it
// finds might not reproduce on its own.
//   TARGET_replay FOLDER...   every file of the folders is an input
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "FuzzFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize);

namespace {

struct Input {
  std::string name;
  std::string bytes;
};

std::vector<Input> ReadInputs(int argc, char** argv) {
  std::vector<Input> inputs;
  for (int i = 1; i < argc; ++i)
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      inputs.push_back(
          {entry.path().string(), std::string(std::istreambuf_iterator<char>(in), {})});
    }
  std::sort(inputs.begin(), inputs.end(),
            [](const Input& iA, const Input& iB) { return iA.name < iB.name; });
  return inputs;
}

const std::string& Run(const Input& iInput) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(iInput.bytes.data()),
                         iInput.bytes.size());
  return vel::fuzzing::LastOutcome();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER...\n";
    return 2;
  }
  const std::vector<Input> inputs = ReadInputs(argc, argv);
  std::vector<std::string> outcomes;
  outcomes.reserve(inputs.size());
  for (const Input& input : inputs) outcomes.push_back(Run(input));
  std::vector<std::size_t> order(inputs.size());
  std::iota(order.rbegin(), order.rend(), std::size_t{0});
  std::vector<std::size_t> shuffled(order);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20240611));
  int differing = 0;
  for (const auto* pass : {&order, &shuffled})
    for (std::size_t at : *pass)
      if (Run(inputs[at]) != outcomes[at]) {
        if (++differing <= 5)
          std::cerr << inputs[at].name << ": another outcome after other inputs\n";
      }
  std::cout << inputs.size() << " inputs, each run three times: "
            << (differing ? std::to_string(differing) + " outcomes differ" : "the same outcomes")
            << "\n";
  return differing ? 1 : 0;
}
