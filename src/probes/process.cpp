// Process probe: the busiest processes, as ps sorts them or the metrics facility ranks them.
#include "probes/process.hpp"

#include "platform/text.hpp"

namespace dorvik {

namespace {
using namespace text;
constexpr std::chrono::milliseconds kPSDeadline{1000};
constexpr std::size_t kMaxProcesses = 5;
}  // namespace

std::vector<ProcessInfo> parseTopProcesses(std::string_view out) {
  std::vector<ProcessInfo> procs;
  std::size_t lineNo = 0;
  // Only the header and the next five lines matter, so the walk stops there however long
  // the output is.
  forEachLine(trim(out), [&](std::string_view line) {
    if (lineNo++ == 0) return true;  // the column header
    auto f = splitFields(line);
    if (f.size() >= 3) {
      std::string_view name = f.back();
      if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
      procs.push_back(ProcessInfo{std::string(name), parseReal(f[0]).value_or(0), parseReal(f[1]).value_or(0)});
    }
    return lineNo <= kMaxProcesses;
  });
  return procs;
}

std::vector<ProcessInfo> collectTopProcesses(Deps& deps, sysinfo::ProcessSample& previous,
                                             ToolFailureMemory& failures) {
  // procps refuses these BSD options on every run: once it has said so, the list comes
  // straight from the facility until the memory forgets.
  auto res = failures.run(deps, kPSDeadline, "ps", {"-Aceo", "pcpu,pmem,comm", "-r"}, LastingFailure::refusedArguments);
  if (!res.err) return parseTopProcesses(res.out);

  Result<std::vector<sysinfo::ProcessUsage>> top = deps.sys->topProcesses(previous, kMaxProcesses);
  if (!top.ok()) return {};
  std::vector<ProcessInfo> procs;
  for (sysinfo::ProcessUsage& p : top.value) {
    if (procs.size() == kMaxProcesses) break;
    procs.push_back(ProcessInfo{std::move(p.name), p.cpu, p.memory});
  }
  return procs;
}

}  // namespace dorvik
