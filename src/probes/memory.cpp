#include "probes/memory.hpp"

#include "platform/text.hpp"

namespace dorvik {
namespace {

constexpr std::chrono::milliseconds kPressureDeadline{500};

}  // namespace

std::string parseMemoryPressure(std::string_view out) {
  const std::string lower = text::asciiLower(out);
  // Most severe first: output that mentions several levels yields the worst.
  if (text::contains(lower, "critical")) return "critical";
  if (text::contains(lower, "warn")) return "warn";
  if (text::contains(lower, "normal")) return "normal";
  return "";
}

std::string getMemoryPressure(Deps& deps) {
  exec::CmdOutput out = deps.runner->runCmd(exec::Context::withTimeout(kPressureDeadline), "memory_pressure", {});
  if (out.err) return "";
  return parseMemoryPressure(out.out);
}

Result<MemoryStatus> collectMemory(Deps& deps) {
  Result<sysinfo::VirtualMemory> vm = deps.sys->virtualMemory();
  if (!vm.ok()) return failure<MemoryStatus>(*vm.err);

  MemoryStatus st;
  st.Used = vm.value.used;
  st.Total = vm.value.total;
  st.UsedPercent = vm.value.usedPercent;
  // Without swap figures both stay 0; that is no error.
  Result<sysinfo::SwapMemory> swap = deps.sys->swapMemory();
  if (swap.ok()) {
    st.SwapUsed = swap.value.used;
    st.SwapTotal = swap.value.total;
  }
  st.Pressure = getMemoryPressure(deps);
  return success(std::move(st));
}

}  // namespace dorvik
