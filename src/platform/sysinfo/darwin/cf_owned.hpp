#pragma once
// Owners of Core Foundation references and I/O registry objects, released on every way out.
#include "platform/sysinfo/darwin/iokit_decls.hpp"

namespace dorvik::sysinfo::darwin {

// Owns one Core Foundation reference (null for none).
class CfOwned {
 public:
  explicit CfOwned(CFTypeRef ref = nullptr) : ref_(ref) {}
  ~CfOwned() { reset(); }
  CfOwned(const CfOwned&) = delete;
  CfOwned& operator=(const CfOwned&) = delete;
  CfOwned(CfOwned&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }
  CfOwned& operator=(CfOwned&& other) noexcept {
    if (this != &other) {
      reset();
      ref_ = other.ref_;
      other.ref_ = nullptr;
    }
    return *this;
  }

  CFTypeRef get() const { return ref_; }
  bool is(CFTypeID type) const { return ref_ != nullptr && CFGetTypeID(ref_) == type; }
  void reset() {
    if (ref_ != nullptr) CFRelease(ref_);
    ref_ = nullptr;
  }

 private:
  CFTypeRef ref_;
};

// Owns one I/O registry object.
class IoOwned {
 public:
  explicit IoOwned(io_object_t object) : object_(object) {}
  ~IoOwned() {
    if (object_ != 0) IOObjectRelease(object_);
  }
  IoOwned(const IoOwned&) = delete;
  IoOwned& operator=(const IoOwned&) = delete;

 private:
  io_object_t object_;
};

// A Core Foundation string made from UTF-8 text; null when it cannot be made.
inline CfOwned makeCfString(const char* text) {
  return CfOwned(CFStringCreateWithCString(iokit::kDefaultAllocator, text, iokit::kUtf8Encoding));
}

}  // namespace dorvik::sysinfo::darwin
