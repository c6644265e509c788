// The macOS backend of the system metrics facility. Each operation asks the kernel for raw
// figures and hands them to the portable code of darwin_portable/ for the arithmetic; nothing
// here computes more than a buffer size.
#include <errno.h>
#include <ifaddrs.h>
#include <mach/mach.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/sysctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/sysinfo/darwin/disk_io.hpp"
#include "platform/sysinfo/darwin/hid_sensors.hpp"
#include "platform/sysinfo/darwin/own_process.hpp"
#include "platform/sysinfo/darwin/process_list.hpp"
#include "platform/sysinfo/darwin_portable/addrs.hpp"
#include "platform/sysinfo/darwin_portable/cpu.hpp"
#include "platform/sysinfo/darwin_portable/disk.hpp"
#include "platform/sysinfo/darwin_portable/host.hpp"
#include "platform/sysinfo/darwin_portable/memory.hpp"
#include "platform/sysinfo/darwin_portable/route.hpp"
#include "platform/sysinfo/darwin_portable/sensors.hpp"
#include "platform/sysinfo/sysinfo.hpp"

namespace dorvik::sysinfo {
namespace {

using namespace darwin;

// "what: reason" from the errno of the call that just failed, read before anything else can
// change it.
Error errnoError(const char* what) {
  const int code = errno;
  return Error(std::string(what) + ": " + std::generic_category().message(code));
}

// Mach calls report failure through their return value rather than errno, so the code is passed
// in.
Error machError(const std::string& what, kern_return_t kr) { return Error(what + ": " + mach_error_string(kr)); }

// A sysctl value of a fixed size; a value of another size fails.
template <class T>
Result<T> sysctlValue(const char* name) {
  T value{};
  std::size_t size = sizeof value;
  if (sysctlbyname(name, &value, &size, nullptr, 0) != 0) return failure<T>(errnoError(name));
  // A shorter answer would leave part of `value` at zero and look like a real figure; one too long
  // for it already fails in the call above.
  if (size != sizeof value) return failure<T>(Error(std::string(name) + ": unexpected size"));
  return success(value);
}

Result<std::string> sysctlText(const char* name) {
  char text[256] = {};
  std::size_t size = sizeof text;
  if (sysctlbyname(name, text, &size, nullptr, 0) != 0) return failure<std::string>(errnoError(name));
  return success(boundedText(text, std::min(size, sizeof text)));
}

// A sysctl table's whole answer (the process table, the interface list). The table can grow
// between asking its size and reading it, so the buffer gets some room, and the read is
// retried when that still was too little.
Result<std::vector<unsigned char>> sysctlBuffer(int* mib, unsigned length, const char* what) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::size_t size = 0;
    if (sysctl(mib, length, nullptr, &size, nullptr, 0) != 0)
      return failure<std::vector<unsigned char>>(errnoError(what));
    // For a table of 80000 bytes this makes 80000 + 10000 + 4096 = 94096. The fixed part gives a
    // small table room to grow too.
    std::vector<unsigned char> buffer(size + size / 8 + 4096);
    size = buffer.size();
    if (sysctl(mib, length, buffer.data(), &size, nullptr, 0) == 0) {
      // The kernel has set `size` to the bytes it wrote. The unused tail must go, since
      // processCount() derives its count from the length and netIOCounters() walks the buffer to
      // its end.
      buffer.resize(std::min(size, buffer.size()));
      return success(std::move(buffer));
    }
    // ENOMEM says the buffer was too small, which a new round with a freshly asked size can cure;
    // other errors would only repeat. Four rounds bound the wait on a table that keeps growing.
    if (errno != ENOMEM) return failure<std::vector<unsigned char>>(errnoError(what));
  }
  return failure<std::vector<unsigned char>>(Error(std::string(what) + ": keeps growing"));
}

// The number of entries in the kernel's process table.
Result<std::uint64_t> processCount() {
  int mib[3] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL};
  auto table = sysctlBuffer(mib, 3, "process table");
  if (!table.ok()) return failure<std::uint64_t>(*table.err);
  // The answer is an array with one fixed-size record per process, so the length in bytes divided
  // by the record size is the number of processes.
  return success(static_cast<std::uint64_t>(table.value.size() / sizeof(struct kinfo_proc)));
}

// Apart from the host port and the temperature reader, an instance keeps nothing between calls:
// each operation reads the system anew. A failed read comes back as an error in the Result, not as
// an exception.
class DarwinSysInfo final : public SystemInfo {
 public:
  // mach_host_self() adds a reference to the port right at each call, so it is taken once here and
  // given back once in the destructor. Copying is deleted because a copy would give the same right
  // back a second time.
  DarwinSysInfo() : host_(mach_host_self()) {}
  ~DarwinSysInfo() override { mach_port_deallocate(mach_task_self(), host_); }
  DarwinSysInfo(const DarwinSysInfo&) = delete;
  DarwinSysInfo& operator=(const DarwinSysInfo&) = delete;

  // Unlike the other operations, this one goes on after a failure: the caller gets the parts that
  // could be read together with the first error met, and later errors are dropped.
  Result<HostInfo> hostInfo() override {
    HostInfo info;
    MaybeError firstError;
    auto keep = [&](MaybeError err) {
      if (err && !firstError) firstError = std::move(err);
    };

    char name[256] = {};
    if (gethostname(name, sizeof name) == 0) {
      info.hostname = boundedText(name, sizeof name);
    } else {
      keep(errnoError("host name"));
    }
    info.platform = "darwin";
    auto version = sysctlText("kern.osproductversion");
    info.platformVersion = version.value;
    keep(version.err);
    auto boot = sysctlValue<struct timeval>("kern.boottime");
    // kern.boottime is a point in wall-clock time, so the current time has to come from the same
    // clock; a steady clock has another origin.
    if (boot.ok()) info.uptime = secondsSinceBoot(boot.value.tv_sec, static_cast<std::int64_t>(std::time(nullptr)));
    keep(boot.err);
    auto procs = processCount();
    info.procs = procs.value;
    keep(procs.err);

    if (firstError) return failure(*firstError, info);
    return success(info);
  }

  Result<int> cpuCount(bool logical) override {
    auto count = sysctlValue<std::int32_t>(logical ? "hw.logicalcpu" : "hw.physicalcpu");
    if (!count.ok()) return failure<int>(*count.err);
    if (count.value <= 0) return failure<int>(Error("cpu count unavailable"));
    return success(static_cast<int>(count.value));
  }

  // Blocks the calling thread for `interval`. The ticks are running totals, so a load over a
  // period takes two readings with that period between them.
  Result<std::vector<double>> cpuPercent(std::chrono::milliseconds interval, bool perCpu) override {
    auto before = readTicks();
    if (!before.ok()) return failure<std::vector<double>>(*before.err);
    std::this_thread::sleep_for(interval);
    auto after = readTicks();
    if (!after.ok()) return failure<std::vector<double>>(*after.err);
    return busyPercents(before.value, after.value, perCpu);
  }

  Result<std::vector<CPUModeTimes>> cpuTimes() override {
    auto ticks = readTicks();
    if (!ticks.ok()) return failure<std::vector<CPUModeTimes>>(*ticks.err);
    // Tick counts mean nothing without their rate: at 100 ticks a second, 250 ticks are 2.5
    // seconds.
    return success(modeTimesFromTicks(ticks.value, sysconf(_SC_CLK_TCK)));
  }

  Result<OwnProcess> ownProcess() override { return readOwnProcess(); }

  Result<LoadAvg> loadAvg() override {
    double averages[3] = {};
    // The return value is the number of averages filled in, for 1, 5 and 15 minutes in that order.
    // Fewer than three is an error, so that a missing one is not shown as a load of zero.
    if (getloadavg(averages, 3) != 3) return failure<LoadAvg>(Error("load averages unavailable"));
    return success(LoadAvg{averages[0], averages[1], averages[2]});
  }

  // The earlier sample belongs to the caller, so callers with samples of their own do not share
  // any through this object.
  Result<std::vector<ProcessUsage>> topProcesses(ProcessSample& previous, std::size_t limit) override {
    return topProcessesFromLibproc(previous, limit);
  }

  Result<VirtualMemory> virtualMemory() override {
    auto total = sysctlValue<std::uint64_t>("hw.memsize");
    if (!total.ok()) return failure<VirtualMemory>(*total.err);
    vm_size_t pageSize = 0;
    kern_return_t kr = host_page_size(host_, &pageSize);
    if (kr != KERN_SUCCESS) return failure<VirtualMemory>(machError("page size", kr));
    vm_statistics64_data_t stats{};
    // On the way in, the room in `stats`; on the way out, what the kernel filled, which can be
    // less.
    mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
    kr = host_statistics64(host_, HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&stats), &count);
    if (kr != KERN_SUCCESS) return failure<VirtualMemory>(machError("memory statistics", kr));
    // `count` is in 32-bit words; the answer must reach past the inactive page count.
    constexpr std::size_t needed =
        (offsetof(vm_statistics64_data_t, inactive_count) + sizeof(stats.inactive_count) + sizeof(integer_t) - 1) /
        sizeof(integer_t);
    // The record starts with the free, active and inactive counts, 4 bytes each, so `needed` is (8
    // + 4 + 3) / 4 = 3 words. Reaching the inactive count covers the free count before it, the
    // other one used below.
    if (count < needed) return failure<VirtualMemory>(Error("memory statistics too short"));
    return virtualMemoryFromPages(total.value, pageSize, stats.free_count, stats.inactive_count);
  }

  Result<SwapMemory> swapMemory() override {
    // Taken as raw bytes with room to spare; the decoder is told how many the kernel really gave.
    unsigned char record[64] = {};
    std::size_t size = sizeof record;
    if (sysctlbyname("vm.swapusage", record, &size, nullptr, 0) != 0)
      return failure<SwapMemory>(errnoError("swap usage"));
    return swapFromUsage(record, std::min(size, sizeof record));
  }

  Result<std::vector<Partition>> partitions(bool all) override {
    // Without a buffer, getfsstat() only returns the number of mounts. MNT_NOWAIT takes the
    // figures the kernel already holds, so a network file system that does not answer cannot stall
    // the call.
    const int listed = getfsstat(nullptr, 0, MNT_NOWAIT);
    if (listed < 0) return failure<std::vector<Partition>>(errnoError("mount list"));
    // Room for file systems mounted in between; getfsstat never fills more than it is given.
    std::vector<struct statfs> mounts(static_cast<std::size_t>(listed) + 8);
    const int filled = getfsstat(mounts.data(), static_cast<int>(mounts.size() * sizeof(struct statfs)), MNT_NOWAIT);
    if (filled < 0) return failure<std::vector<Partition>>(errnoError("mount list"));
    // Drops the spare entries that were not filled: with 10 mounts counted there are 18 slots, and
    // if 11 are filled, 11 remain. Otherwise zeroed records would be listed as mounts.
    mounts.resize(std::min(static_cast<std::size_t>(filled), mounts.size()));

    std::vector<MountEntry> entries;
    entries.reserve(mounts.size());
    for (const struct statfs& fs : mounts) {
      // The three names sit in fixed-size arrays, so each is read with its array's size as the
      // bound. MNT_LOCAL is the flag of a file system stored on this machine rather than reached
      // over the network.
      entries.push_back(MountEntry{
          boundedText(fs.f_mntfromname, sizeof fs.f_mntfromname), boundedText(fs.f_mntonname, sizeof fs.f_mntonname),
          boundedText(fs.f_fstypename, sizeof fs.f_fstypename), (fs.f_flags & MNT_LOCAL) != 0});
    }
    return success(selectPartitions(entries, all));
  }

  Result<DiskUsage> usage(const std::string& mountpoint) override {
    struct statfs fs{};
    if (statfs(mountpoint.c_str(), &fs) != 0) return failure<DiskUsage>(errnoError(mountpoint.c_str()));
    // The counts are in blocks of f_bsize bytes: 1000 blocks of 4096 are 4096000 bytes. f_bfree
    // counts all free blocks, f_bavail only those that ordinary users may fill.
    return success(usageFromBlocks(mountpoint, BlockCounts{fs.f_bsize, fs.f_blocks, fs.f_bfree, fs.f_bavail}));
  }

  Result<std::map<std::string, DiskIOCounters>> diskIOCounters() override {
    auto drivers = readDriverStatistics();
    if (!drivers.ok()) return failure<std::map<std::string, DiskIOCounters>>(*drivers.err);
    return success(diskCountersByName(drivers.value));
  }

  Result<std::vector<NetIOCounters>> netIOCounters(bool perNic) override {
    // NET_RT_IFLIST2 is chosen for its 64-bit counters; those of NET_RT_IFLIST are 32 bits wide
    // and wrap at 4 GiB of traffic. The zeros stand for any address family and all interfaces.
    int mib[6] = {CTL_NET, PF_ROUTE, 0, 0, NET_RT_IFLIST2, 0};
    auto buffer = sysctlBuffer(mib, 6, "interface list");
    if (!buffer.ok()) return failure<std::vector<NetIOCounters>>(*buffer.err);
    std::vector<InterfaceCounters> interfaces = walkInterfaceMessages(buffer.value.data(), buffer.value.size());
    for (InterfaceCounters& i : interfaces) {
      char name[IF_NAMESIZE] = {};
      // Only an entry without a name is looked up by its index. If the interface has gone since
      // the list was read, the lookup fails and the entry stays nameless instead of failing the
      // whole call.
      if (i.name.empty() && if_indextoname(i.index, name) != nullptr) i.name = boundedText(name, sizeof name);
    }
    return success(netCountersFrom(interfaces, perNic));
  }

  Result<std::vector<InterfaceAddrs>> interfaces() override {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return failure<std::vector<InterfaceAddrs>>(errnoError("interface addresses"));
    std::vector<RawAddress> raws;
    // The list has one entry per address, so an interface with several comes up several times
    // until groupInterfaces() puts them together. An entry whose address readAddress() skips is
    // still added, with its name alone.
    for (const struct ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      if (a->ifa_name == nullptr) continue;
      RawAddress raw;
      raw.interface = boundedText(a->ifa_name, IF_NAMESIZE);
      readAddress(a, raw);
      raws.push_back(std::move(raw));
    }
    // `raws` holds copies of names and bytes, so nothing points into the list any more when it is
    // freed.
    freeifaddrs(list);
    return success(groupInterfaces(raws));
  }

  Result<std::vector<TemperatureSensor>> temperatures() override {
    auto readings = hidTemperatures_.read();
    if (!readings.ok()) return failure<std::vector<TemperatureSensor>>(*readings.err);
    return sensorsFromHid(readings.value);
  }

 private:
  // Reads the running tick counts of each processor, for cpuPercent() and cpuTimes(). The kernel
  // places its answer in newly mapped memory of this process, which has to be given back here,
  // after ticksFromLoadInfo() has read it and on its failure as well.
  Result<std::vector<CpuTicks>> readTicks() {
    natural_t cpus = 0;
    processor_info_array_t info = nullptr;
    mach_msg_type_number_t infoCount = 0;
    const kern_return_t kr = host_processor_info(host_, PROCESSOR_CPU_LOAD_INFO, &cpus, &info, &infoCount);
    if (kr != KERN_SUCCESS) return failure<std::vector<CpuTicks>>(machError("processor load", kr));
    auto ticks = ticksFromLoadInfo(info, infoCount, cpus);
    // infoCount is in integers while vm_deallocate() wants bytes: 8 processors with 4 states each
    // make 32 integers, so 128 bytes.
    vm_deallocate(mach_task_self(), reinterpret_cast<vm_address_t>(info), infoCount * sizeof(integer_t));
    return ticks;
  }

  // Address and netmask bytes of one entry, for the IPv4 and IPv6 families.
  static void readAddress(const struct ifaddrs* a, RawAddress& raw) {
    const struct sockaddr* address = a->ifa_addr;
    if (address == nullptr) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(address);
    std::size_t offset = 0;
    std::size_t width = 0;
    // The length stored in the address is tested before anything is read, so the copy below stays
    // within it. The address starts at byte 4 for IPv4, after length, family and port, and at byte
    // 8 for IPv6, where flow information comes in between.
    if (address->sa_family == AF_INET && address->sa_len >= sizeof(struct sockaddr_in)) {
      raw.family = AddressFamily::v4;
      offset = offsetof(struct sockaddr_in, sin_addr);
      width = 4;
    } else if (address->sa_family == AF_INET6 && address->sa_len >= sizeof(struct sockaddr_in6)) {
      raw.family = AddressFamily::v6;
      offset = offsetof(struct sockaddr_in6, sin6_addr);
      width = 16;
    } else {
      return;
    }
    std::memcpy(raw.address.data(), bytes + offset, width);
    if (a->ifa_netmask != nullptr) {
      raw.hasNetmask = true;
      raw.netmask =
          netmaskBytes(reinterpret_cast<const unsigned char*>(a->ifa_netmask), a->ifa_netmask->sa_len, offset, width);
    }
  }

  mach_port_t host_;
  HidTemperatureReader hidTemperatures_;
};

}  // namespace

// The class is local to this file, so this is how other code gets one; the caller owns it and sees
// only the SystemInfo interface.
std::unique_ptr<SystemInfo> makeSystemInfo() { return std::make_unique<DarwinSysInfo>(); }

}  // namespace dorvik::sysinfo
