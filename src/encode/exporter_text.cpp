#include "encode/exporter_text.hpp"

#include <cmath>

#include "encode/exposition.hpp"

namespace dorvik {

std::string encodeExporterStatus(const ExporterStatus& status) {
  exposition::Writer w;
  w.family("dorvik_exporter_build_info", "gauge", "The exporter's version and the compiler that built it (value 1).");
  w.sample({{"version", status.Version}, {"compiler", status.Compiler}}, std::int64_t{1});
  if (!status.ProcessRead) return w.take();

  const OwnProcessStatus& p = status.Process;
  w.family("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.");
  if (std::isfinite(p.CPUSeconds)) w.sample(p.CPUSeconds);
  w.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
  w.sample(p.ResidentBytes);
  w.family("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
  w.sample(p.VirtualBytes);
  w.family("process_open_fds", "gauge", "Number of open file descriptors.");
  w.sample(p.OpenFDs);
  w.family("process_max_fds", "gauge", "Maximum number of open file descriptors.");
  if (p.MaxFDs > 0) w.sample(p.MaxFDs);
  w.family("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
  if (std::isfinite(p.StartTimeSeconds) && p.StartTimeSeconds > 0) w.sample(p.StartTimeSeconds);
  return w.take();
}

}  // namespace dorvik
