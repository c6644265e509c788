// The Linux sources of the header and the cards, read from fixture trees of /sys, /proc and
// /etc through the Linux backend, with none of the Mac's tools on the path.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/hardware.hpp"
#include "platform/sysinfo/linux_sysinfo.hpp"
#include "probes/battery.hpp"
#include "probes/disk.hpp"
#include "probes/memory.hpp"
#include "support/fake_deps.hpp"

namespace dorvik {
namespace {

std::string tree(const std::string& name) { return std::string(DORVIK_FIXTURES) + "/linux/" + name; }

struct MachineTree {
  const char* tree;
  std::string model, cpu, os;
  std::string pressure;  // empty: no pressure stall information
  std::string route4, route6;
  std::vector<BatteryStatus> batteries;
  double temperature;  // the power card's, from the battery
};

TEST(LinuxSources, EachMachineFromItsOwnFiles) {
  const MachineTree machines[] = {
      {"laptop",
       "Dell Inc. XPS 13 9310",
       "11th Gen Intel(R) Core(TM) i7-1185G7 @ 3.00GHz",
       "Ubuntu 24.04.1 LTS",
       "warn",
       "wlp0s20f3",
       "",
       {{57, "Discharging", "2:42", "Normal", 412}},
       31.2},
      {"laptop-two-batteries",
       "LENOVO 20L7CTO1WW",
       "Intel(R) Core(TM) i5-8350U CPU @ 1.70GHz",
       "Fedora Linux 41 (Workstation Edition)",
       "critical",
       "",
       "wlp3s0",
       {{40, "Discharging", "1:30", "Service Recommended", 903}, {95, "Not charging", "", "Normal", 0}},
       28.5},
      // Firmware placeholders in DMI: no model rather than "System manufacturer System Product Name".
      {"desktop",
       "",
       "Intel(R) Core(TM) i5 CPU @ 2.40GHz",
       "Debian GNU/Linux 12 (bookworm)",
       "normal",
       "enp5s0",
       "",
       {},
       0},
      {"raspberry-pi",
       "Raspberry Pi 4 Model B Rev 1.4",
       "BCM2835",
       "Debian GNU/Linux 12 (bookworm)",
       "",
       "wlan0",
       "",
       {},
       0},
      // No DMI, os-release only under usr/lib, no default route of either kind.
      {"vm", "", "AMD EPYC", "Debian GNU/Linux 12 (bookworm)", "normal", "", "", {}, 0},
  };
  for (const MachineTree& m : machines) {
    SCOPED_TRACE(m.tree);
    sysinfo::LinuxSystemInfo sys(tree(m.tree));
    testing::FakeDeps fake;
    Deps deps = fake.deps();
    deps.sys = &sys;

    HardwareInfo hw = collectHardware(deps, 16ULL << 30, {});
    EXPECT_EQ(hw.Model, m.model);
    EXPECT_EQ(hw.CPUModel, m.cpu);
    EXPECT_EQ(hw.OSVersion, m.os);

    EXPECT_EQ(getMemoryPressure(deps), m.pressure);

    Result<sysinfo::DefaultRoutes> routes = sys.defaultRoutes();
    ASSERT_TRUE(routes.ok());
    EXPECT_EQ(routes.value.ipv4, m.route4);
    EXPECT_EQ(routes.value.ipv6, m.route6);

    PowerReportCache power;
    Result<std::vector<BatteryStatus>> batteries = collectBatteries(deps, power);
    ASSERT_EQ(batteries.value.size(), m.batteries.size());
    for (std::size_t i = 0; i < m.batteries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(batteries.value[i].Percent, m.batteries[i].Percent);
      EXPECT_EQ(batteries.value[i].Status, m.batteries[i].Status);
      EXPECT_EQ(batteries.value[i].TimeLeft, m.batteries[i].TimeLeft);
      EXPECT_EQ(batteries.value[i].Health, m.batteries[i].Health);
      EXPECT_EQ(batteries.value[i].CycleCount, m.batteries[i].CycleCount);
    }
    ToolFailureMemory failures;
    EXPECT_DOUBLE_EQ(collectThermal(deps, power, failures).CPUTemp, m.temperature);
  }
}

TEST(LinuxSources, ExternalDisksAndTheDisksBeneathVolumes) {
  struct Case {
    const char* tree;
    const char* device;
    bool ok, external;
  };
  const Case cases[] = {
      {"external-disks", "/dev/sdb", true, true},                     // a USB stick
      {"external-disks", "/dev/sdb1", true, true},                    // its partition
      {"external-disks", "/dev/mapper/usbvg-backup", true, true},     // LVM on that partition
      {"external-disks", "/dev/dm-0", true, true},
      {"external-disks", "/dev/nvme0n1p2", true, false},              // the internal disk
      {"external-disks", "/dev/mapper/ubuntu--vg-root", true, false}, // LVM on it
      {"external-disks", "/dev/nvme1n1", true, true},                 // behind a Thunderbolt port
      {"external-disks", "/dev/sdc", true, true},                     // a card reader's medium
      {"raspberry-pi", "/dev/mmcblk0p2", true, false},                // the SD card it boots from
      {"vm", "/dev/vda", true, false},
      {"external-disks", "/dev/sdq1", false, false},
      {"external-disks", "/dev/mapper/nothing", false, false},
      {"external-disks", "tmpfs", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tree) + " " + c.device);
    sysinfo::LinuxSystemInfo sys(tree(c.tree));
    Result<bool> r = sys.externalDisk(c.device);
    EXPECT_EQ(r.ok(), c.ok) << (r.err ? r.err->text() : "");
    EXPECT_EQ(r.value, c.external);
  }

  // Through the disk probe without diskutil: the same answers, under the mount points.
  sysinfo::LinuxSystemInfo sys(tree("external-disks"));
  testing::FakeDeps fake;
  Deps deps = fake.deps();
  deps.sys = &sys;
  DiskTypeCache cache;
  std::vector<DiskStatus> disks{{"/", "/dev/mapper/ubuntu--vg-root", 0, 0, 0, "ext4", false},
                                {"/media/stick", "/dev/sdb1", 0, 0, 0, "vfat", false}};
  annotateDiskTypes(deps, cache, disks);
  EXPECT_FALSE(disks[0].External);
  EXPECT_TRUE(disks[1].External);
}

}  // namespace
}  // namespace dorvik
#endif
