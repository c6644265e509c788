// The portable code of darwin_portable/ reads kernel records from raw bytes by fixed offsets.
// Here, where the system headers are at hand, every one of those figures is checked against
// them, so a layout that differs stops the build instead of producing wrong numbers.
#include <mach/machine.h>
#include <mach/processor_info.h>
#include <net/if.h>
#include <net/if_dl.h>
#include <net/route.h>
#include <sys/socket.h>
#include <sys/sysctl.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/sysinfo/darwin_portable/cpu.hpp"
#include "platform/sysinfo/darwin_portable/memory.hpp"
#include "platform/sysinfo/darwin_portable/route.hpp"

namespace dorvik::sysinfo::darwin {

// Processor load array.
static_assert(kTickStates == CPU_STATE_MAX);
static_assert(kTickUser == CPU_STATE_USER && kTickSystem == CPU_STATE_SYSTEM);
static_assert(kTickIdle == CPU_STATE_IDLE && kTickNice == CPU_STATE_NICE);
static_assert(std::is_same_v<integer_t, std::int32_t>);
static_assert(sizeof(processor_cpu_load_info_data_t) == kTickStates * sizeof(std::uint32_t));

// Swap usage record.
static_assert(offsetof(struct xsw_usage, xsu_total) == kSwapTotalOffset);
static_assert(offsetof(struct xsw_usage, xsu_avail) == kSwapAvailOffset);
static_assert(offsetof(struct xsw_usage, xsu_used) == kSwapUsedOffset);
static_assert(sizeof(xsw_usage::xsu_used) == 8 && sizeof(struct xsw_usage) >= kSwapFiguresEnd);

// Routing messages with 64-bit interface data.
static_assert(offsetof(struct if_msghdr2, ifm_msglen) == ifmsg::kLengthOffset);
static_assert(sizeof(if_msghdr2::ifm_msglen) == sizeof(std::uint16_t));
static_assert(offsetof(struct if_msghdr2, ifm_type) == ifmsg::kTypeOffset);
static_assert(RTM_IFINFO2 == ifmsg::kTypeInterfaceInfo2);
static_assert(offsetof(struct if_msghdr2, ifm_addrs) == ifmsg::kAddrsOffset);
static_assert(offsetof(struct if_msghdr2, ifm_index) == ifmsg::kIndexOffset);
static_assert(sizeof(if_msghdr2::ifm_index) == sizeof(std::uint16_t));
static_assert(offsetof(struct if_msghdr2, ifm_data) == ifmsg::kDataOffset);
static_assert(sizeof(struct if_msghdr2) == ifmsg::kHeaderSize);
static_assert(offsetof(struct if_data64, ifi_ipackets) == ifmsg::kPacketsInOffset);
static_assert(offsetof(struct if_data64, ifi_opackets) == ifmsg::kPacketsOutOffset);
static_assert(offsetof(struct if_data64, ifi_ibytes) == ifmsg::kBytesInOffset);
static_assert(offsetof(struct if_data64, ifi_obytes) == ifmsg::kBytesOutOffset);
static_assert(offsetof(struct if_data64, ifi_ierrors) == ifmsg::kErrorsInOffset);
static_assert(offsetof(struct if_data64, ifi_oerrors) == ifmsg::kErrorsOutOffset);
static_assert(offsetof(struct if_data64, ifi_iqdrops) == ifmsg::kDropsInOffset);
static_assert(sizeof(if_data64::ifi_ierrors) == 8 && sizeof(if_data64::ifi_iqdrops) == 8);
static_assert(sizeof(if_data64::ifi_ibytes) == 8 && sizeof(if_data64::ifi_obytes) == 8);
static_assert(RTAX_IFP == ifmsg::kInterfaceAddressSlot && RTA_IFP == (1 << ifmsg::kInterfaceAddressSlot));
static_assert(RTAX_MAX == ifmsg::kAddressSlots);
static_assert(AF_LINK == ifmsg::kFamilyLink);
static_assert(offsetof(struct sockaddr_dl, sdl_nlen) == ifmsg::kLinkNameLengthOffset);
static_assert(offsetof(struct sockaddr_dl, sdl_data) == ifmsg::kLinkDataOffset);

}  // namespace dorvik::sysinfo::darwin
