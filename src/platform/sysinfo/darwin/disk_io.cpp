/*
 * Walks the block storage drivers in the I/O registry and turns each one's statistics dictionary
 * into a DriverStatistics record. readDriverStatistics sets up the iterator, then for each driver
 * takes the name from diskNameBelow and six counters from counterIn. Failing to start the listing
 * fails the whole read, while an unreadable name or counter only leaves an empty string or 0 in
 * its record.
 */
#include "platform/sysinfo/darwin/disk_io.hpp"

#include <cstdint>
#include <string>

#include "platform/sysinfo/darwin/cf_owned.hpp"
#include "platform/sysinfo/darwin/iokit_decls.hpp"
#include "platform/sysinfo/darwin_portable/host.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

using namespace iokit;

// A non-negative number under `key`, or 0 when it is missing or of another kind.
std::uint64_t counterIn(CFDictionaryRef statistics, const char* key) {
  const CfOwned name = makeCfString(key);
  if (name.get() == nullptr) return 0;
  // The value is borrowed from the dictionary, so it has no owner here and must not be released.
  const CFTypeRef value = CFDictionaryGetValue(statistics, name.get());
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return 0;
  std::int64_t number = 0;
  // A negative number has to be caught before the cast, which would turn -1 into
  // 18446744073709551615.
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kSInt64Number, &number) || number < 0) return 0;
  return static_cast<std::uint64_t>(number);
}

// The BSD name ("disk0") of the media object directly below a storage driver.
std::string diskNameBelow(io_registry_entry_t driver) {
  io_registry_entry_t media = 0;
  if (IORegistryEntryGetChildEntry(driver, kServicePlane, &media) != KERN_SUCCESS) return "";
  const IoOwned mediaOwner(media);
  const CfOwned key = makeCfString("BSD Name");
  if (key.get() == nullptr) return "";
  const CfOwned name(IORegistryEntryCreateCFProperty(media, static_cast<CFStringRef>(key.get()), kDefaultAllocator, 0));
  if (!name.is(CFStringGetTypeID())) return "";
  char text[128] = {};
  // The buffer size includes the terminator. A name that does not fit makes the conversion fail,
  // so the result is empty, not cut short.
  if (!CFStringGetCString(static_cast<CFStringRef>(name.get()), text, sizeof text, kUtf8Encoding)) return "";
  return boundedText(text, sizeof text);
}

}  // namespace

Result<std::vector<DriverStatistics>> readDriverStatistics() {
  const CFMutableDictionaryRef matching = IOServiceMatching("IOBlockStorageDriver");
  if (matching == nullptr) return failure<std::vector<DriverStatistics>>(Error("cannot match storage drivers"));
  io_iterator_t iterator = 0;
  // The call uses up the reference to the matching dictionary even when it fails, which is why no
  // owner holds it and neither path releases it.
  if (IOServiceGetMatchingServices(kDefaultMainPort, matching, &iterator) != KERN_SUCCESS) {
    return failure<std::vector<DriverStatistics>>(Error("cannot list storage drivers"));
  }
  const IoOwned iteratorOwner(iterator);
  const CfOwned statisticsKey = makeCfString("Statistics");
  if (statisticsKey.get() == nullptr) return failure<std::vector<DriverStatistics>>(Error("out of memory"));

  std::vector<DriverStatistics> drivers;
  // The iterator returns 0 at its end, which stops the loop. Each driver comes with a reference of
  // its own, owned for one pass.
  while (const io_object_t driver = IOIteratorNext(iterator)) {
    const IoOwned driverOwner(driver);
    const CfOwned statistics(
        IORegistryEntryCreateCFProperty(driver, static_cast<CFStringRef>(statisticsKey.get()), kDefaultAllocator, 0));
    // A driver without a statistics dictionary gets no record, so the result can be shorter than
    // the list of drivers.
    if (!statistics.is(CFDictionaryGetTypeID())) continue;
    const auto table = static_cast<CFDictionaryRef>(statistics.get());
    DriverStatistics d;
    d.bsdName = diskNameBelow(driver);
    d.readBytes = counterIn(table, "Bytes (Read)");
    d.writeBytes = counterIn(table, "Bytes (Write)");
    d.readOps = counterIn(table, "Operations (Read)");
    d.writeOps = counterIn(table, "Operations (Write)");
    d.readTimeNs = counterIn(table, "Total Time (Read)");
    d.writeTimeNs = counterIn(table, "Total Time (Write)");
    drivers.push_back(std::move(d));
  }
  return success(std::move(drivers));
}

}  // namespace dorvik::sysinfo::darwin
