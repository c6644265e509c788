#pragma once
// The few IOKit and Core Foundation functions, types and constants the macOS backend uses,
// declared from Apple's public reference documentation so that the backend needs no framework
// header; the program links them from the IOKit and CoreFoundation frameworks. The HID event
// system's client functions are exported by IOKit without a public header at all; they are
// declared here by the signatures IOKit exports them with.
//
// The types and functions are declared exactly as the SDK declares them, in the global
// namespace, so that a file which also sees Apple's headers sees one declaration twice, never
// two that clash. The dictionary callback tables are the exception: the SDK defines them as
// unnamed structures, which cannot be declared twice, so where its headers are at hand they
// come from there. Our own constants live in a namespace, under names of our own.
#include <mach/mach_types.h>

#include <cstdint>

#if __has_include(<CoreFoundation/CFDictionary.h>)
#include <CoreFoundation/CFDictionary.h>
#endif

extern "C" {

// Core Foundation: opaque object references.
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFArray* CFArrayRef;
typedef unsigned long CFTypeID;
typedef signed long CFIndex;
typedef unsigned int CFStringEncoding;
typedef unsigned char Boolean;
enum CFNumberType : CFIndex;

#if !__has_include(<CoreFoundation/CFDictionary.h>)
// Only their addresses are used.
typedef struct CFDictionaryKeyCallBacksTable CFDictionaryKeyCallBacks;
typedef struct CFDictionaryValueCallBacksTable CFDictionaryValueCallBacks;
#endif

// IOKit: registry objects are Mach ports.
typedef mach_port_t io_object_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_registry_entry_t;
typedef unsigned int IOOptionBits;

// IOKit's HID event system: a client, the services it matches, and their events. All three are
// Core Foundation objects, released with CFRelease.
typedef struct __IOHIDEventSystemClient* IOHIDEventSystemClientRef;
typedef struct __IOHIDServiceClient* IOHIDServiceClientRef;
typedef struct __IOHIDEvent* IOHIDEventRef;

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

namespace dorvik::sysinfo::darwin::iokit {

// A null allocator is the default allocator.
inline constexpr CFAllocatorRef kDefaultAllocator = nullptr;
inline constexpr CFStringEncoding kUtf8Encoding = 0x08000100;
inline constexpr CFNumberType kSInt32Number = static_cast<CFNumberType>(3);
inline constexpr CFNumberType kSInt64Number = static_cast<CFNumberType>(4);

// A null main port selects the default one.
inline constexpr mach_port_t kDefaultMainPort = MACH_PORT_NULL;
inline constexpr const char* kServicePlane = "IOService";

// Services on Apple's vendor usage page whose primary usage is a temperature sensor.
inline constexpr std::int32_t kHIDPageAppleVendor = 0xff00;
inline constexpr std::int32_t kHIDUsageAppleVendorTemperatureSensor = 5;
inline constexpr std::int64_t kTemperatureEventType = 15;
// The temperature event's level field: the event type in the upper 16 bits, field 0 below.
inline constexpr std::int32_t kTemperatureLevelField = static_cast<std::int32_t>(kTemperatureEventType << 16);

// A Core Foundation object taken out of a container, as the reference type of what it is:
// containers hand out const pointers, the HID functions take their references non-const.
template <class Ref>
Ref cfAs(const void* object) {
  return static_cast<Ref>(const_cast<void*>(object));
}

}  // namespace dorvik::sysinfo::darwin::iokit
