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

# The LZMA SDK's C 7z decoder, from Debian's 7zip source package; both builds
# compile these same files.
set(TOVREL_LZMA_C_DIR "${PROJECT_SOURCE_DIR}/.deps/src/7zip/C" CACHE PATH
    "C sources of the LZMA SDK's 7z decoder")
if(NOT EXISTS "${TOVREL_LZMA_C_DIR}/7zDec.c")
  message(FATAL_ERROR "LZMA SDK C sources not found in ${TOVREL_LZMA_C_DIR}; run scripts/bootstrap")
endif()
