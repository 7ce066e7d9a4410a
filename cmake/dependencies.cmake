# Natively the libraries come from Debian's -dev packages; for Windows from the
# static builds scripts/bootstrap makes from Debian's source packages in .deps/.
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(BZip2 REQUIRED)
find_package(GTest REQUIRED)

if(WIN32)
  find_package(jsoncpp CONFIG REQUIRED)
  set(TOVREL_JSONCPP jsoncpp_static)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
  set(TOVREL_JSONCPP PkgConfig::JSONCPP)
endif()

# libsodium: SHA-256, and Ed25519 for signed feeds. Static on Windows, where
# its headers must be told so.
if(WIN32)
  find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
  find_library(SODIUM_LIBRARY NAMES libsodium.a sodium REQUIRED)
  add_library(tovrel::sodium STATIC IMPORTED)
  set_target_properties(tovrel::sodium PROPERTIES IMPORTED_LOCATION "${SODIUM_LIBRARY}")
  target_include_directories(tovrel::sodium SYSTEM INTERFACE "${SODIUM_INCLUDE_DIR}")
  target_compile_definitions(tovrel::sodium INTERFACE SODIUM_STATIC)
  target_link_libraries(tovrel::sodium INTERFACE advapi32)
else()
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
  add_library(tovrel::sodium ALIAS PkgConfig::SODIUM)
endif()

# The LZMA SDK's C 7z decoder, from Debian's 7zip source package; both builds
# compile these same files.
set(TOVREL_LZMA_C_DIR "${PROJECT_SOURCE_DIR}/.deps/src/7zip/C" CACHE PATH
    "C sources of the LZMA SDK's 7z decoder")
if(NOT EXISTS "${TOVREL_LZMA_C_DIR}/7zDec.c")
  message(FATAL_ERROR "LZMA SDK C sources not found in ${TOVREL_LZMA_C_DIR}; run scripts/bootstrap")
endif()
