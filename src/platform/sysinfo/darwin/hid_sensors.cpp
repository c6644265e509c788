/*
 * Lists the HID services that match a temperature sensor and reads a name and a Celsius value from
 * each. The first read goes through open, which builds the matching dictionary and the client;
 * later reads reuse that client and the product key kept beside it. A failure to set up is
 * returned as an error, whereas a single service that cannot be read is left out of the result.
 */
#include "platform/sysinfo/darwin/hid_sensors.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/sysinfo/darwin/iokit_decls.hpp"
#include "platform/sysinfo/darwin_portable/host.hpp"

namespace dorvik::sysinfo::darwin {
namespace {

using namespace iokit;

// The number object copies the value, so pointing at the parameter is enough.
CfOwned makeCfNumber(std::int32_t value) { return CfOwned(CFNumberCreate(kDefaultAllocator, kSInt32Number, &value)); }

// {"PrimaryUsagePage": Apple's vendor page, "PrimaryUsage": temperature sensor}; null when any
// part of it cannot be made.
CfOwned temperatureMatching() {
  const CfOwned pageKey = makeCfString("PrimaryUsagePage");
  const CfOwned usageKey = makeCfString("PrimaryUsage");
  const CfOwned page = makeCfNumber(kHIDPageAppleVendor);
  const CfOwned usage = makeCfNumber(kHIDUsageAppleVendorTemperatureSensor);
  if (!pageKey.get() || !usageKey.get() || !page.get() || !usage.get()) return CfOwned();
  // Keys and values pair up by index, so both arrays must keep the same order.
  const void* keys[] = {pageKey.get(), usageKey.get()};
  const void* values[] = {page.get(), usage.get()};
  // With these callbacks the dictionary retains its keys and values, so it stays valid after the
  // local owners are gone.
  return CfOwned(CFDictionaryCreate(kDefaultAllocator, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                    &kCFTypeDictionaryValueCallBacks));
}

// A service's product name; empty when it has none or it is not text.
std::string productOf(IOHIDServiceClientRef service, CFStringRef productKey) {
  const CfOwned product(IOHIDServiceClientCopyProperty(service, productKey));
  if (!product.is(CFStringGetTypeID())) return "";
  char text[256] = {};
  if (!CFStringGetCString(static_cast<CFStringRef>(product.get()), text, sizeof text, kUtf8Encoding)) return "";
  return boundedText(text, sizeof text);
}

}  // namespace

// Touches the shared members without locking, so the caller must already hold the mutex, as read
// does.
MaybeError HidTemperatureReader::open() {
  // A client that is set implies a product key that is set, because both are stored together at
  // the end.
  if (client_.get() != nullptr) return std::nullopt;
  CfOwned productKey = makeCfString("Product");
  const CfOwned matching = temperatureMatching();
  if (!productKey.get() || !matching.get()) return Error("temperature sensors: out of memory");
  CfOwned client(IOHIDEventSystemClientCreate(kDefaultAllocator));
  if (client.get() == nullptr) return Error("temperature sensors: no HID event system client");
  IOHIDEventSystemClientSetMatching(cfAs<IOHIDEventSystemClientRef>(client.get()),
                                    static_cast<CFDictionaryRef>(matching.get()));
  // The members are assigned only after every step has succeeded. An earlier failure leaves the
  // client null, and the next read starts the setup again.
  client_ = std::move(client);
  productKey_ = std::move(productKey);
  return std::nullopt;
}

Result<std::vector<HidTemperature>> HidTemperatureReader::read() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (MaybeError err = open()) return failure<std::vector<HidTemperature>>(*err);
  const auto client = cfAs<IOHIDEventSystemClientRef>(client_.get());
  std::vector<HidTemperature> readings;
  // No array at all, as where nothing matches, reads as no sensors.
  const CfOwned services(IOHIDEventSystemClientCopyServices(client));
  if (services.get() == nullptr) return success(std::move(readings));
  const auto list = static_cast<CFArrayRef>(services.get());
  const auto productKey = static_cast<CFStringRef>(productKey_.get());
  const CFIndex count = CFArrayGetCount(list);
  readings.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (CFIndex i = 0; i < count; ++i) {
    // The array keeps ownership of its elements, so a service is usable only while the array is
    // alive and is not released here.
    const auto service = cfAs<IOHIDServiceClientRef>(CFArrayGetValueAtIndex(list, i));
    if (service == nullptr) continue;
    std::string product = productOf(service, productKey);
    if (product.empty()) continue;
    // A service without a current event is skipped, so there can be fewer readings than services.
    const CfOwned event(IOHIDServiceClientCopyEvent(service, kTemperatureEventType, 0, 0));
    if (event.get() == nullptr) continue;
    // The field number is 15 << 16, or 983040.
    const double celsius = IOHIDEventGetFloatValue(cfAs<IOHIDEventRef>(event.get()), kTemperatureLevelField);
    readings.push_back(HidTemperature{std::move(product), celsius});
  }
  return success(std::move(readings));
}

}  // namespace dorvik::sysinfo::darwin
