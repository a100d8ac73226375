set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The cross compiler's own C library, and Debian's multiarch arm64 packages (libjpeg62-turbo-dev,
# libpng-dev, zlib1g-dev :arm64), whose libraries sit in /usr/lib/aarch64-linux-gnu and whose
# headers the cross compiler already finds in /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static binaries need no sysroot at run time, so qemu runs the unit tests directly. Its default
# CPU computes the branch protection's pointer signatures with the architecture's QARMA cipher in
# software, microseconds a call; the implementation-defined signature still signs and checks every
# return, at a small part of the cost.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -cpu max,pauth-impdef=on)
