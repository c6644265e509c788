#include "probes/memory.hpp"

#include "platform/text.hpp"

namespace dorvik {
namespace {

constexpr std::chrono::milliseconds kPressureDeadline{500};

// The kernel's pressure stall as a level (the README says why these figures): "warn" once some
// task has waited for memory a tenth of the last 10 s, "critical" once every task has for 60 %
// of it, the share at which systemd-oomd starts killing.
constexpr double kWarnSomeShare = 10;
constexpr double kCriticalFullShare = 60;

}  // namespace

std::string parseMemoryPressure(std::string_view out) {
  const std::string lower = text::asciiLower(out);
  // Most severe first: output that mentions several levels yields the worst.
  if (text::contains(lower, "critical")) return "critical";
  if (text::contains(lower, "warn")) return "warn";
  if (text::contains(lower, "normal")) return "normal";
  return "";
}

std::string pressureFromStall(const sysinfo::MemoryStall& stall) {
  if (stall.full >= kCriticalFullShare) return "critical";
  if (stall.some >= kWarnSomeShare) return "warn";
  return "normal";
}

std::string getMemoryPressure(Deps& deps) {
  exec::CmdOutput out = deps.runner->runCmd(exec::Context::withTimeout(kPressureDeadline), "memory_pressure", {});
  if (!out.err) {
    std::string level = parseMemoryPressure(out.out);
    if (!level.empty()) return level;
  }
  // Without the tool (Linux), the kernel's pressure stall stands in, where it has one.
  Result<sysinfo::MemoryStall> stall = deps.sys->memoryStall();
  if (!stall.ok()) return "";
  return pressureFromStall(stall.value);
}

Result<MemoryStatus> collectMemory(Deps& deps) {
  Result<sysinfo::VirtualMemory> vm = deps.sys->virtualMemory();
  if (!vm.ok()) return failure<MemoryStatus>(vm);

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
