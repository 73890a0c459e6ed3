# 64-bit Arm Linux (Debian: g++-aarch64-linux-gnu; qemu-user to run it here).
set(linux_arch aarch64)
set(multiarch aarch64-linux-gnu)
set(qemu_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
