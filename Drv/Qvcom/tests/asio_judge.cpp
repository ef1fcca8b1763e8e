// Judges a run of asio_host in a folder (its report, its trace and the
// card's play file, the card's inputs hearing its outputs) and prints what
// it found on one line; exit code 0 when every gap, jump and wrong input
// was told, 1 when one was not, 2 when the files do not read.
//   asio_judge <folder>
#include "Drv/Qvcom/tests/asio_trace.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  const auto seen = asiotrace::ReadReport(folder + "\\report.txt");
  asiotrace::Verdict v;
  uint32_t rate = 0;
  std::string why;
  if (!asiotrace::JudgeRun(folder, seen, &v, &rate, &why)) {
    std::printf("%s\n", why.c_str());
    return 2;
  }
  const auto at = [&seen](const char* name) {
    const auto i = seen.find(name);
    return i == seen.end() ? std::string() : i->second;
  };
  std::printf("rate %u size %s: %zu buffers, %zu gaps (%zu untold), %zu untold jumps, %zu of %zu inputs wrong "
              "(%zu untold), %s resync requests, latencies %s, switches after the half's end %s\n",
              rate, at("size").c_str(), v.judged, v.gaps, v.untoldGaps, v.untoldJumps, v.wrongInputs, v.inputsJudged,
              v.untoldInputs, at("resyncs").c_str(), at("latencies").c_str(), at("wake").c_str());
  for (const std::string& f : v.faults) std::printf("  %s\n", f.c_str());
  return v.untoldGaps + v.untoldJumps + v.untoldInputs == 0 ? 0 : 1;
}
