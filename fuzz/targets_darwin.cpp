// Fuzz targets of the macOS backend's portable walkers of kernel buffers and records.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sysinfo/darwin_portable/addrs.hpp"
#include "platform/sysinfo/darwin_portable/cpu.hpp"
#include "platform/sysinfo/darwin_portable/disk.hpp"
#include "platform/sysinfo/darwin_portable/host.hpp"
#include "platform/sysinfo/darwin_portable/memory.hpp"
#include "platform/sysinfo/darwin_portable/route.hpp"
#include "support.hpp"
#include "targets.hpp"

namespace dorvik::fuzz {
namespace {

using namespace sysinfo::darwin;

}  // namespace

int darwinRoute(const std::uint8_t* data, std::size_t size) {
  // The whole input is the routing sysctl's interface list.
  std::vector<unsigned char> buffer = exactCopy(asText(data, size));
  std::vector<InterfaceCounters> interfaces = walkInterfaceMessages(buffer.data(), buffer.size());
  DORVIK_FUZZ_CHECK(interfaces.size() <= buffer.size() / ifmsg::kHeaderSize);
  for (const InterfaceCounters& i : interfaces) DORVIK_FUZZ_CHECK(i.name.size() < 256);
  std::vector<sysinfo::NetIOCounters> perNic = netCountersFrom(interfaces, true);
  std::vector<sysinfo::NetIOCounters> total = netCountersFrom(interfaces, false);
  DORVIK_FUZZ_CHECK(perNic.size() <= interfaces.size() && total.size() == 1);
  return 0;
}

int darwinSwap(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> record = exactCopy(asText(data, size));
  Result<sysinfo::SwapMemory> swap = swapFromUsage(record.data(), record.size());
  DORVIK_FUZZ_CHECK(swap.ok() == (record.size() >= kSwapFiguresEnd));
  if (swap.ok()) DORVIK_FUZZ_CHECK(!std::isnan(swap.value.usedPercent));
  return 0;
}

int darwinHost(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const auto boot = static_cast<std::int64_t>(in.u64());
  const auto now = static_cast<std::int64_t>(in.u64());
  const std::uint64_t up = secondsSinceBoot(boot, now);
  if (up > 0) DORVIK_FUZZ_CHECK(now > boot);
  // A fixed-size kernel field, as long as the rest of the input and not terminated.
  std::vector<unsigned char> field = exactCopy(in.rest());
  const std::string text = boundedText(reinterpret_cast<const char*>(field.data()), field.size());
  DORVIK_FUZZ_CHECK(text.size() <= field.size() && text.find('\0') == std::string::npos);
  return 0;
}

int darwinAddrs(const std::uint8_t* data, std::size_t size) {
  // Records of: family and flags, interface name length, the name, 16 address bytes, a
  // socket address (its stated length, then bytes) from which the netmask is taken.
  Input in(data, size);
  std::vector<RawAddress> raws;
  while (!in.empty() && raws.size() < 64) {
    RawAddress raw;
    const std::uint8_t head = in.byte();
    raw.family = static_cast<AddressFamily>(head % 3);
    raw.hasNetmask = (head & 0x4) != 0;
    raw.interface = std::string(in.take(in.byte() % 17));
    std::string_view address = in.take(16);
    std::copy(address.begin(), address.end(), raw.address.begin());
    const std::size_t statedLength = in.byte();
    const std::size_t offset = in.byte() % 8;
    const std::size_t width = raw.family == AddressFamily::v6 ? 16 : 4;
    std::vector<unsigned char> sockaddr = exactCopy(in.take(std::min<std::size_t>(statedLength, 32)));
    // The stated length may be larger than what is there only on a broken kernel; the reader
    // trusts it, so the buffer handed over always holds that much.
    sockaddr.resize(statedLength);
    raw.netmask = netmaskBytes(sockaddr.data(), sockaddr.size(), offset, width);
    DORVIK_FUZZ_CHECK(raw.netmask.size() <= width);
    const int maxBits = raw.family == AddressFamily::v6 ? 128 : 32;
    const int bits = prefixLength(raw.netmask, maxBits);
    DORVIK_FUZZ_CHECK(bits >= 0 && bits <= maxBits);
    const std::string text = formatAddress(raw);
    DORVIK_FUZZ_CHECK(text.empty() == (raw.family == AddressFamily::other));
    raws.push_back(std::move(raw));
  }
  std::vector<sysinfo::InterfaceAddrs> grouped = groupInterfaces(raws);
  DORVIK_FUZZ_CHECK(grouped.size() <= raws.size());
  return 0;
}

int darwinCpu(const std::uint8_t* data, std::size_t size) {
  // The processor count, then two load arrays of 32-bit counters, each copied to its own
  // aligned block as the kernel hands it over.
  Input in(data, size);
  const std::size_t cpus = in.byte() % 33;
  const std::size_t beforeCount = in.byte();
  auto counters = [&](std::size_t count) {
    std::string_view bytes = in.take(count * sizeof(std::int32_t));
    std::vector<std::int32_t> out(bytes.size() / sizeof(std::int32_t));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(std::int32_t));
    return out;
  };
  std::vector<std::int32_t> before = counters(beforeCount);
  std::vector<std::int32_t> after = counters(in.size() / sizeof(std::int32_t));
  auto b = ticksFromLoadInfo(before.empty() ? nullptr : before.data(), before.size(), cpus);
  auto a = ticksFromLoadInfo(after.empty() ? nullptr : after.data(), after.size(), cpus);
  if (b.ok()) DORVIK_FUZZ_CHECK(b.value.size() == cpus);
  for (bool perCpu : {true, false}) {
    Result<std::vector<double>> busy = busyPercents(b.value, a.value, perCpu);
    if (!busy.ok()) continue;
    DORVIK_FUZZ_CHECK(busy.value.size() == (perCpu ? a.value.size() : 1));
    for (double v : busy.value) DORVIK_FUZZ_CHECK(isPercent(v));
  }
  return 0;
}

int darwinDisk(const std::uint8_t* data, std::size_t size) {
  // Mount records (flags, then device, mount point and type separated by NUL), after the
  // block counts of one file system.
  Input in(data, size);
  BlockCounts counts{in.u64(), in.u64(), in.u64(), in.u64()};
  sysinfo::DiskUsage usage = usageFromBlocks("/", counts);
  DORVIK_FUZZ_CHECK(isPercent(usage.usedPercent));
  std::vector<MountEntry> mounts;
  std::vector<DriverStatistics> drivers;
  while (!in.empty() && mounts.size() < 64) {
    MountEntry m;
    m.local = in.flag();
    m.device = std::string(in.piece());
    m.mountpoint = std::string(in.piece());
    m.fstype = std::string(in.piece());
    drivers.push_back(DriverStatistics{m.device, in.u64(), in.u64(), 0, 0});
    mounts.push_back(std::move(m));
  }
  DORVIK_FUZZ_CHECK(selectPartitions(mounts, false).size() <= selectPartitions(mounts, true).size());
  DORVIK_FUZZ_CHECK(diskCountersByName(drivers).size() <= drivers.size());
  return 0;
}

}  // namespace dorvik::fuzz
