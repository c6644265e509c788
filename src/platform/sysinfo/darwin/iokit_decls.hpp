#pragma once
// The few IOKit and Core Foundation functions, types and constants the macOS backend uses,
// declared from Apple's public reference documentation so that the backend needs no framework
// header; the program links them from the IOKit and CoreFoundation frameworks. The HID event
// system's client functions are exported by IOKit without a public header at all; they are
// declared here by the signatures IOKit exports them with. Everything sits
// in a namespace of its own, so these names never meet the system's own typedefs.
#include <mach/mach_types.h>

#include <cstdint>

namespace dorvik::sysinfo::darwin::iokit {

// Core Foundation: opaque object references.
struct CFOpaqueAllocator;
struct CFOpaqueString;
struct CFOpaqueDictionary;
struct CFOpaqueNumber;
struct CFOpaqueArray;
using CFTypeRef = const void*;
using CFAllocatorRef = const CFOpaqueAllocator*;
using CFStringRef = const CFOpaqueString*;
using CFDictionaryRef = const CFOpaqueDictionary*;
using CFMutableDictionaryRef = CFOpaqueDictionary*;
using CFNumberRef = const CFOpaqueNumber*;
using CFArrayRef = const CFOpaqueArray*;
using CFTypeID = unsigned long;
using CFIndex = long;
using CFStringEncoding = std::uint32_t;
using CFNumberType = CFIndex;
using Boolean = unsigned char;

// A null allocator is the default allocator.
inline constexpr CFAllocatorRef kDefaultAllocator = nullptr;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr CFNumberType kCFNumberSInt32Type = 3;
inline constexpr CFNumberType kCFNumberSInt64Type = 4;

// The callback tables of dictionaries whose keys and values are Core Foundation objects; only
// their addresses are used.
struct CFDictionaryKeyCallBacks;
struct CFDictionaryValueCallBacks;

// IOKit: registry objects are Mach ports.
using io_object_t = mach_port_t;
using io_iterator_t = io_object_t;
using io_registry_entry_t = io_object_t;
using IOOptionBits = std::uint32_t;

// A null main port selects the default one.
inline constexpr mach_port_t kDefaultMainPort = MACH_PORT_NULL;
inline constexpr const char* kIOServicePlane = "IOService";

// IOKit's HID event system: a client, the services it matches, and their events. All three are
// Core Foundation objects, released with CFRelease.
struct IOHIDOpaqueEventSystemClient;
struct IOHIDOpaqueServiceClient;
struct IOHIDOpaqueEvent;
using IOHIDEventSystemClientRef = const IOHIDOpaqueEventSystemClient*;
using IOHIDServiceClientRef = const IOHIDOpaqueServiceClient*;
using IOHIDEventRef = const IOHIDOpaqueEvent*;

// Services on Apple's vendor usage page whose primary usage is a temperature sensor.
inline constexpr std::int32_t kHIDPageAppleVendor = 0xff00;
inline constexpr std::int32_t kHIDUsageAppleVendorTemperatureSensor = 5;
inline constexpr std::int64_t kIOHIDEventTypeTemperature = 15;
// The temperature event's level field: the event type in the upper 16 bits, field 0 below.
inline constexpr std::int32_t kIOHIDEventFieldTemperatureLevel = static_cast<std::int32_t>(kIOHIDEventTypeTemperature << 16);

extern "C" {
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
CFTypeID CFGetTypeID(CFTypeRef cf);
CFTypeID CFStringGetTypeID(void);
CFTypeID CFDictionaryGetTypeID(void);
CFTypeID CFNumberGetTypeID(void);
void CFRelease(CFTypeRef cf);
CFIndex CFArrayGetCount(CFArrayRef theArray);
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void* valuePtr);
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFMutableDictionaryRef IOServiceMatching(const char* name);
// Consumes one reference to `matching`, whatever it returns.
kern_return_t IOServiceGetMatchingServices(mach_port_t mainPort, CFDictionaryRef matching, io_iterator_t* existing);
io_object_t IOIteratorNext(io_iterator_t iterator);
kern_return_t IORegistryEntryGetChildEntry(io_registry_entry_t entry, const char* plane, io_registry_entry_t* child);
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);
kern_return_t IOObjectRelease(io_object_t object);

IOHIDEventSystemClientRef IOHIDEventSystemClientCreate(CFAllocatorRef allocator);
// Keeps what it needs of `matching`; the caller still owns its reference.
void IOHIDEventSystemClientSetMatching(IOHIDEventSystemClientRef client, CFDictionaryRef matching);
CFArrayRef IOHIDEventSystemClientCopyServices(IOHIDEventSystemClientRef client);
CFTypeRef IOHIDServiceClientCopyProperty(IOHIDServiceClientRef service, CFStringRef key);
IOHIDEventRef IOHIDServiceClientCopyEvent(IOHIDServiceClientRef service, std::int64_t type, std::int32_t options,
                                          std::int64_t timestamp);
double IOHIDEventGetFloatValue(IOHIDEventRef event, std::int32_t field);
}

}  // namespace dorvik::sysinfo::darwin::iokit
