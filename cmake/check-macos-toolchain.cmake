# The toolchain of scripts/check-macos: configures a preset as a Mac configures it (CMake's
# Darwin platform, APPLE set), so that the check sees the very targets, sources, flags and
# libraries a Mac build has. The tree is only configured with it, never built: the check
# compiles and links each target itself, for a Mac.
#   DORVIK_CHECK_MACOS_CXX  the compiler for aarch64-macos (a wrapper around zig c++)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_CXX_COMPILER "$ENV{DORVIK_CHECK_MACOS_CXX}")
# The libraries' CMake package files and pkg-config files are this machine's, in Debian's
# multiarch folders; their headers stand in for Homebrew's.
set(CMAKE_LIBRARY_ARCHITECTURE x86_64-linux-gnu)
