# Shared body of the fake macOS tools. Each script in the directory above sources this file
# and calls `fake_main <tool> "$@"`; the canned output is chosen by DORVIK_SCENARIO:
#   macbook  (default) a MacBook Pro, Apple M2 Pro, on battery at 85 %
#   desktop  a Mac Studio without a battery
#   hanging  every tool sleeps far past its deadline
#   garbage  binary bytes, control sequences, enormous lines and hostile documents
#   procps   a macbook whose ps is the real one: on Linux procps refuses the process listing's
#            arguments, as on any Linux machine, and the dashboard reads the processes itself
# An invocation a tool does not know is handed to the real program of that name, if the
# search path has one outside this directory (test scripts may need the real ps or sysctl).

FAKE_DIR=$(cd "$(dirname "$0")" && pwd)
SCENARIO=${DORVIK_SCENARIO:-macbook}

# ---- helpers -------------------------------------------------------------------------------

# The real program of this name, searched on PATH without our own directory.
fake_passthrough() {
  tool=$1
  shift
  oldifs=$IFS
  IFS=:
  for dir in $PATH; do
    [ -n "$dir" ] || continue
    real=$(cd "$dir" 2>/dev/null && pwd) || continue
    [ "$real" = "$FAKE_DIR" ] && continue
    if [ -x "$dir/$tool" ] && [ ! -d "$dir/$tool" ]; then
      IFS=$oldifs
      exec "$dir/$tool" "$@"
    fi
  done
  IFS=$oldifs
  echo "$tool: unsupported invocation: $*" >&2
  exit 1
}

# A line of `n` KiB of the character `c`, without a line end.
fake_long_line() {
  dd if=/dev/zero bs=1024 count="$1" 2>/dev/null | tr '\000' "$2"
}

# Bytes no tool should ever print: controls, escape sequences, broken UTF-8, a NUL.
fake_hostile_bytes() {
  printf '\033[2J\033[H\033]0;owned\007\033[31m\233\033P+q\033\\'
  printf '\000\001\002\010\177\377\376\300\257\355\240\200\342\202\n'
}

fake_garbage() {
  fake_hostile_bytes
  fake_long_line 1024 'A'
  printf '\n'
  fake_hostile_bytes
}

fake_hang() {
  exec sleep 60
}

# ---- canned output per tool ------------------------------------------------------------------

sp_hardware() {
  case $SCENARIO in
    desktop) model="Mac Studio"; ident="Mac14,13"; chip="Apple M2 Max"; cores="12 (8 performance and 4 efficiency)"; mem="32 GB" ;;
    *) model="MacBook Pro"; ident="Mac14,10"; chip="Apple M2 Pro"; cores="12 (8 performance and 4 efficiency)"; mem="16 GB" ;;
  esac
  cat <<OUT
Hardware:

    Hardware Overview:

      Model Name: $model
      Model Identifier: $ident
      Model Number: Z17J000NELL/A
      Chip: $chip
      Total Number of Cores: $cores
      Memory: $mem
      System Firmware Version: 10151.121.1
      OS Loader Version: 10151.121.1
      Serial Number (system): C02FAKE0MD6T
      Hardware UUID: 6A1F3C3E-0C1B-5E7A-9C52-3F2D0E1B7A44
      Provisioning UDID: 00006020-001A2B3C4D5E6F70
      Activation Lock Status: Disabled

OUT
}

sp_power() {
  case $SCENARIO in
    desktop)
      cat <<'OUT'
Power:

    System Power Settings:

      AC Power:
          System Sleep Timer (Minutes): 0
          Disk Sleep Timer (Minutes): 10
          Display Sleep Timer (Minutes): 10
          Sleep on Power Button: Yes
          Wake on LAN: Yes
          Current Power Source: Yes

    Hardware Configuration:

      UPS Installed: No
      Fan Speed: 1100 rpm

OUT
      ;;
    *)
      cat <<'OUT'
Power:

    Battery Information:

      Model Information:
          Serial Number: F5D2341ABCD1Q7LAK
          Device Name: bq40z651
          Pack Lot Code: 0
          PCB Lot Code: 0
          Firmware Version: 0b00
          Hardware Revision: 100
          Cell Revision: 2355
      Charge Information:
          The battery’s charge is below warning level: No
          Fully Charged: No
          Charging: No
          State of Charge (%): 85
      Health Information:
          Cycle Count: 123
          Condition: Normal
          Maximum Capacity: 96%

    System Power Settings:

      AC Power:
          System Sleep Timer (Minutes): 1
          Disk Sleep Timer (Minutes): 10
          Display Sleep Timer (Minutes): 10
          Sleep on Power Button: Yes
      Battery Power:
          System Sleep Timer (Minutes): 1
          Disk Sleep Timer (Minutes): 10
          Display Sleep Timer (Minutes): 2
          Sleep on Power Button: Yes
          Current Power Source: Yes

    Hardware Configuration:

      UPS Installed: No
      Fan Speed: 1850 rpm

    AC Charger Information:

      Connected: No
      Charging: No

OUT
      ;;
  esac
}

sp_displays_json() {
  case $SCENARIO in
    desktop) name="Apple M2 Max"; gpucores=38 ;;
    *) name="Apple M2 Pro"; gpucores=19 ;;
  esac
  cat <<OUT
{
  "SPDisplaysDataType" : [
    {
      "_name" : "$name",
      "spdisplays_mtlgpufamilysupport" : "spdisplays_metal3",
      "spdisplays_ndrvs" : [
        {
          "_name" : "Color LCD",
          "_spdisplays_display-product-id" : "a050",
          "_spdisplays_pixels" : "3024 x 1964",
          "_spdisplays_resolution" : "1512 x 982 @ 120.00Hz",
          "spdisplays_main" : "spdisplays_yes",
          "spdisplays_mirror" : "spdisplays_off",
          "spdisplays_online" : "spdisplays_yes"
        }
      ],
      "spdisplays_vendor" : "sppci_vendor_Apple",
      "sppci_bus" : "spdisplays_builtin",
      "sppci_cores" : "$gpucores",
      "sppci_device_type" : "spdisplays_gpu",
      "sppci_model" : "$name"
    }
  ]
}
OUT
}

sp_bluetooth() {
  cat <<'OUT'
Bluetooth:

      Bluetooth Controller:
          Address: 3C:A6:F6:12:34:56
          State: On
          Chipset: BCM_4388
          Discoverable: Off
          Firmware Version: 21.1.492.1546
          Product ID: 0x4A01
          Supported services: 0x392039 < HFP AVRCP A2DP HID Braille AACP GATT SerialPort >
          Transport: PCIe
          Vendor ID: 0x004C (Apple)
      Connected:
          Magic Keyboard:
              Address: 04:4B:ED:01:02:03
              Vendor ID: 0x004C
              Product ID: 0x029C
              Battery Level: 48%
              Firmware Version: 2.0.6
              Minor Type: Keyboard
      Not Connected:
          AirPods Pro:
              Address: 14:1A:97:AA:BB:CC
              Vendor ID: 0x004C
              Product ID: 0x2014
              Case Battery Level: 75%
              Left Battery Level: 80%
              Right Battery Level: 70%
              Firmware Version: 6A326
              Minor Type: Headphones

OUT
}

tool_system_profiler() {
  json=no
  [ "$1" = "-json" ] && { json=yes; shift; }
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage)
      if [ "$json" = yes ]; then
        # A document nested a million levels deep.
        fake_long_line 977 '['
        fake_long_line 977 ']'
      else
        fake_garbage
        printf '        \033]0;owned\007Evil Mouse\033[2J:\n            Connected: Yes\n'
        printf '            Battery Level: \033[5m99%%\n      Cycle Count: 9999999999999999999999\n'
        printf '      Condition: \033[31mService\033[0m Now\n      Fan Speed: \033[2J\n'
      fi
      return 0 ;;
  esac
  case "$json:$1" in
    no:SPHardwareDataType) sp_hardware ;;
    no:SPPowerDataType) sp_power ;;
    yes:SPDisplaysDataType) sp_displays_json ;;
    no:SPBluetoothDataType) sp_bluetooth ;;
    *) ;;  # an unknown data type prints nothing
  esac
}

tool_sw_vers() {
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage) fake_garbage; return 0 ;;
  esac
  case "$1" in
    -productVersion) echo "14.5" ;;
    -productName) echo "macOS" ;;
    -buildVersion) echo "23F79" ;;
    "") printf 'ProductName:\t\tmacOS\nProductVersion:\t\t14.5\nBuildVersion:\t\t23F79\n' ;;
    *) fake_passthrough sw_vers "$@" ;;
  esac
}

sysctl_value() {
  case $SCENARIO:$1 in
    *:hw.perflevel0.logicalcpu | *:hw.perflevel0.physicalcpu) echo 8 ;;
    *:hw.perflevel0.name) echo Performance ;;
    *:hw.perflevel1.logicalcpu | *:hw.perflevel1.physicalcpu) echo 4 ;;
    *:hw.perflevel1.name) echo Efficiency ;;
    *:hw.ncpu | *:hw.logicalcpu | *:hw.physicalcpu) echo 12 ;;
    desktop:hw.memsize) echo 34359738368 ;;
    *:hw.memsize) echo 17179869184 ;;
    desktop:hw.model) echo Mac14,13 ;;
    *:hw.model) echo Mac14,10 ;;
    desktop:machdep.cpu.brand_string) echo "Apple M2 Max" ;;
    *:machdep.cpu.brand_string) echo "Apple M2 Pro" ;;
    *:kern.osproductversion) echo 14.5 ;;
    # The desktop reports a processor thermal level; Apple Silicon laptops have no such name.
    desktop:machdep.xcpm.cpu_thermal_level) echo 12 ;;
    *) return 1 ;;
  esac
}

tool_sysctl() {
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage) fake_garbage; return 0 ;;
  esac
  names_only=no
  [ "$1" = "-n" ] && { names_only=yes; shift; }
  [ $# -gt 0 ] || fake_passthrough sysctl "$@"
  status=0
  for name in "$@"; do
    if value=$(sysctl_value "$name"); then
      if [ "$names_only" = yes ]; then echo "$value"; else echo "$name: $value"; fi
    else
      echo "sysctl: unknown oid '$name'" >&2
      status=1
    fi
  done
  return $status
}

tool_memory_pressure() {
  [ $# -eq 0 ] || fake_passthrough memory_pressure "$@"
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage) fake_garbage; return 0 ;;
  esac
  cat <<'OUT'
The system has 17179869184 (1048576 pages with a page size of 16384).

Stats: 
Pages free: 83562 
Pages purgeable: 8123 
Pages purged: 120344 

Swap I/O:
Swapins: 0 
Swapouts: 0 

Page Q counts:
Pages active: 412345 
Pages inactive: 401122 
Pages speculative: 6210 
Pages throttled: 0 
Pages wired down: 132008 

Compressor Stats:
Pages used by compressor: 10211 
Pages decompressed: 221113 
Pages compressed: 301244 

File I/O:
Pageins: 2011221 
Pageouts: 1234 

System-wide memory free percentage: 58%
System memory pressure level: normal
OUT
}

tool_ps() {
  case "$*" in
    "-Aceo pcpu" | "-Aceo pcpu,pmem,comm -r") ;;
    *) fake_passthrough ps "$@" ;;
  esac
  case $SCENARIO in
    procps) fake_passthrough ps "$@"; echo "ps: not found" >&2; return 1 ;;
    hanging) fake_hang ;;
    garbage)
      printf '%%CPU %%MEM COMM\n'
      printf ' 99.0  1.0 \033]0;owned\007evil\n'
      printf ' 50.0  2.0 \033[2J\033[31mred\033[0m\n'
      printf ' 25.0  3.0 \377\376\300\257\000nul\n'
      printf ' 12.5  0.5 /Applications/'
      fake_long_line 512 'x'
      printf '\n nan inf \033[0m\n'
      return 0 ;;
  esac
  if [ "$*" = "-Aceo pcpu" ]; then
    printf ' %%CPU\n 38.5\n 21.0\n  9.4\n  4.2\n  2.0\n  1.1\n  0.6\n  0.1\n  0.0\n'
    return 0
  fi
  cat <<'OUT'
 %CPU %MEM COMM
 38.5  2.1 WindowServer
 21.0  6.8 Google Chrome Helper (Renderer)
  9.4  1.2 kernel_task
  4.2  0.9 /System/Library/CoreServices/Spotlight.app/Contents/MacOS/mds_stores
  2.0  0.4 Terminal
  1.1  0.2 coreaudiod
  0.6  0.1 launchd
  0.1  0.0 syslogd
  0.0  0.0 cfprefsd
OUT
}

tool_uptime() {
  [ $# -eq 0 ] || fake_passthrough uptime "$@"
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage) fake_garbage; return 0 ;;
  esac
  echo "10:20  up 3 days,  4:12, 2 users, load averages: 2.31 1.98 1.75"
}

tool_diskutil() {
  [ "$1" = "info" ] && [ $# -eq 2 ] || fake_passthrough diskutil "$@"
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage) fake_garbage; return 0 ;;
  esac
  cat <<OUT
   Device Identifier:         $2
   Device Node:               /dev/$2
   Whole:                     Yes
   Part of Whole:             $2
   Device / Media Name:       APPLE SSD AP0512Z

   Protocol:                  Apple Fabric
   SMART Status:              Verified

   Disk Size:                 500.3 GB (500277792768 Bytes) (exactly 977105064 512-Byte-Units)
   Device Block Size:         4096 Bytes

   Device Location:           Internal
   Removable Media:           Fixed

   Solid State:               Yes
OUT
}

tool_powermetrics() {
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage)
      printf 'GPU HW active residency:'
      fake_long_line 1024 ' '
      printf '\nGPU idle residency: '
      fake_long_line 64 '9'
      printf '%%\n'
      fake_garbage
      return 0 ;;
  esac
  # One sample over the 500 ms interval, as the real tool takes.
  sleep 0.5 2>/dev/null || sleep 1
  case $SCENARIO in
    desktop) active=3.1; idle=96.9 ;;
    *) active=12.5; idle=87.5 ;;
  esac
  cat <<OUT
Machine model: Mac14,10
OS version: 23F79
Boot arguments:
Boot time: Mon Jun  3 08:12:44 2024



*** Sampled system activity (Mon Jun  3 10:20:01 2024 +0200) (503.42ms elapsed) ***


**** GPU usage ****

GPU HW active frequency: 444 MHz
GPU HW active residency:  ${active}% (389 MHz:  10% 486 MHz: 2.5% 648 MHz:   0% 778 MHz:   0%)
GPU SW requested state: (P1 : 100% P2 :   0% P3 :   0% P4 :   0% P5 :   0% P6 :   0%)
GPU idle residency:  ${idle}%
GPU Power: 35 mW

OUT
}

tool_nvidia_smi() {
  case "$*" in
    "--query-gpu=utilization.gpu,memory.used,memory.total,name --format=csv,noheader,nounits") ;;
    *) fake_passthrough nvidia-smi "$@" ;;
  esac
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage) fake_garbage; printf '1,2,3,\033]0;owned\007GPU\n'; return 0 ;;
  esac
  echo "23, 2048, 8192, NVIDIA GeForce RTX 3070"
}

tool_pmset() {
  [ "$*" = "-g batt" ] || fake_passthrough pmset "$@"
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage)
      fake_garbage
      printf ' -InternalBattery-0 (id=1)\t\033[2J85%%; discharging; 4:20 remaining present: true\n'
      printf ' -InternalBattery-0 (id=1)\t42%%; \033[31mdis\033]0;owned\007charging\033[0m; '
      fake_long_line 64 '9'
      printf ' remaining present: true\n'
      return 0 ;;
    desktop)
      echo "Now drawing from 'AC Power'"
      return 0 ;;
  esac
  printf "Now drawing from 'Battery Power'\n -InternalBattery-0 (id=4653155)\t85%%; discharging; 4:20 remaining present: true\n"
}

tool_scutil() {
  [ "$*" = "--proxy" ] || fake_passthrough scutil "$@"
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage) fake_garbage; return 0 ;;
  esac
  cat <<'OUT'
<dictionary> {
  ExceptionsList : <array> {
    0 : *.local
    1 : 169.254/16
  }
  FTPPassive : 1
  HTTPEnable : 0
  HTTPSEnable : 0
}
OUT
}

tool_ioreg() {
  [ "$*" = "-rn AppleSmartBattery" ] || fake_passthrough ioreg "$@"
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage) fake_garbage; printf '      "Temperature" = \033[2J3055\n'; return 0 ;;
    desktop) return 0 ;;  # no AppleSmartBattery in the registry
  esac
  cat <<'OUT'
+-o AppleSmartBattery  <class AppleSmartBattery, id 0x100000293, registered, matched, active, busy 0 (0 ms), retain 7>
    {
      "PostChargeWaitSeconds" = 120
      "built-in" = Yes
      "AppleRawMaxCapacity" = 4711
      "VirtualTemperature" = 3012
      "CurrentCapacity" = 85
      "CycleCount" = 123
      "IsCharging" = No
      "Temperature" = 3055
      "ExternalConnected" = No
      "FullyCharged" = No
      "DesignCapacity" = 4914
      "TimeRemaining" = 260
    }

OUT
}

tool_bluetoothctl() {
  [ "$*" = "info" ] || fake_passthrough bluetoothctl "$@"
  case $SCENARIO in
    hanging) fake_hang ;;
    garbage) fake_garbage; printf 'Device \033]0;owned\007AA:BB\n\tConnected: yes\n'; return 0 ;;
  esac
  cat <<'OUT'
Device 14:1A:97:AA:BB:CC (public)
	Name: Headphones
	Alias: Headphones
	Class: 0x00240404
	Icon: audio-headset
	Paired: yes
	Trusted: yes
	Blocked: no
	Connected: yes
	LegacyPairing: no
OUT
}

fake_main() {
  tool=$1
  shift
  case $tool in
    system_profiler) tool_system_profiler "$@" ;;
    sw_vers) tool_sw_vers "$@" ;;
    sysctl) tool_sysctl "$@" ;;
    memory_pressure) tool_memory_pressure "$@" ;;
    ps) tool_ps "$@" ;;
    uptime) tool_uptime "$@" ;;
    diskutil) tool_diskutil "$@" ;;
    powermetrics) tool_powermetrics "$@" ;;
    nvidia-smi) tool_nvidia_smi "$@" ;;
    pmset) tool_pmset "$@" ;;
    scutil) tool_scutil "$@" ;;
    ioreg) tool_ioreg "$@" ;;
    bluetoothctl) tool_bluetoothctl "$@" ;;
    *) echo "fake tools: no tool named $tool" >&2; exit 1 ;;
  esac
}
