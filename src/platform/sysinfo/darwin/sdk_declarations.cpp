// Where Apple's SDK is at hand (a Mac's own build), its Core Foundation and IOKit headers are
// read after ours: every declaration of ours must then be the very one the SDK makes, or this
// file does not compile. Our constants must also carry the SDK's values.
#if __has_include(<CoreFoundation/CoreFoundation.h>) && __has_include(<IOKit/IOKitLib.h>)
#include "platform/sysinfo/darwin/iokit_decls.hpp"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>

#include <string_view>

namespace dorvik::sysinfo::darwin::iokit {

static_assert(kUtf8Encoding == kCFStringEncodingUTF8);
static_assert(kSInt32Number == kCFNumberSInt32Type && kSInt64Number == kCFNumberSInt64Type);
static_assert(std::string_view(kServicePlane) == kIOServicePlane);

}  // namespace dorvik::sysinfo::darwin::iokit
#endif
