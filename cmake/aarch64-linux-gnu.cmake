# Cross-compiles kov's native library for 64-bit ARM Linux with Debian's
# g++-aarch64-linux-gnu; the tests compile it so that a portability fault
# shows. {fmt} is used header-only, so the host's headers serve.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The host's {fmt} package: its header-only target is all the library links.
set(fmt_DIR /usr/lib/x86_64-linux-gnu/cmake/fmt CACHE PATH "The host's {fmt} package")
