#pragma once
// The few IOKit and Core Foundation functions, types and constants the macOS backend uses,
// declared from Apple's public reference documentation so that the backend needs no framework
// header; the program links them from the IOKit and CoreFoundation frameworks. Everything sits
// in a namespace of its own, so these names never meet the system's own typedefs.
#include <mach/mach_types.h>

#include <cstdint>

namespace dorvik::sysinfo::darwin::iokit {

// Core Foundation: opaque object references.
struct CFOpaqueAllocator;
struct CFOpaqueString;
struct CFOpaqueDictionary;
struct CFOpaqueNumber;
using CFTypeRef = const void*;
using CFAllocatorRef = const CFOpaqueAllocator*;
using CFStringRef = const CFOpaqueString*;
using CFDictionaryRef = const CFOpaqueDictionary*;
using CFMutableDictionaryRef = CFOpaqueDictionary*;
using CFNumberRef = const CFOpaqueNumber*;
using CFTypeID = unsigned long;
using CFIndex = long;
using CFStringEncoding = std::uint32_t;
using CFNumberType = CFIndex;
using Boolean = unsigned char;

// A null allocator is the default allocator.
inline constexpr CFAllocatorRef kDefaultAllocator = nullptr;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr CFNumberType kCFNumberSInt64Type = 4;

// IOKit: registry objects are Mach ports.
using io_object_t = mach_port_t;
using io_iterator_t = io_object_t;
using io_registry_entry_t = io_object_t;
using IOOptionBits = std::uint32_t;

// A null main port selects the default one.
inline constexpr mach_port_t kDefaultMainPort = MACH_PORT_NULL;
inline constexpr const char* kIOServicePlane = "IOService";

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

CFMutableDictionaryRef IOServiceMatching(const char* name);
// Consumes one reference to `matching`, whatever it returns.
kern_return_t IOServiceGetMatchingServices(mach_port_t mainPort, CFDictionaryRef matching, io_iterator_t* existing);
io_object_t IOIteratorNext(io_iterator_t iterator);
kern_return_t IORegistryEntryGetChildEntry(io_registry_entry_t entry, const char* plane, io_registry_entry_t* child);
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);
kern_return_t IOObjectRelease(io_object_t object);
}

}  // namespace dorvik::sysinfo::darwin::iokit
