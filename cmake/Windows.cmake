# What the Windows build links beyond the compiler's own libraries.
if(KALDRA_BUILD_GUI)
  message(FATAL_ERROR "The window client needs Qt for MinGW, which Debian does not package: "
    "configure the Windows build with -DKALDRA_BUILD_GUI=OFF (see docs/windows.md)")
endif()

set(KALDRA_SODIUM_ROOT "${CMAKE_BINARY_DIR}/deps/sodium" CACHE PATH
  "libsodium cross-built by scripts/install-deps-windows.sh")
find_library(KALDRA_SODIUM_LIBRARY NAMES libsodium.a PATHS ${KALDRA_SODIUM_ROOT}/lib
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KALDRA_SODIUM_LIBRARY)
  message(FATAL_ERROR "libsodium for Windows not found under ${KALDRA_SODIUM_ROOT}: "
    "run scripts/install-deps-windows.sh")
endif()
add_library(kaldra_sodium STATIC IMPORTED)
set_target_properties(kaldra_sodium PROPERTIES
  IMPORTED_LOCATION ${KALDRA_SODIUM_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${KALDRA_SODIUM_ROOT}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)

# Unicode throughout: the wide-character calls are the only ones we make.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

set(KALDRA_WIN32_LIBS kaldra_sodium ws2_32 wininet shell32 ole32 uuid advapi32 psapi)
