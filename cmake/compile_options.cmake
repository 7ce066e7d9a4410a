# Warnings and sanitizers for our own targets; third-party sources compiled in
# the tree (the LZMA SDK's C decoder) do not use this.
function(tovrel_target_options target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wformat=2 -Wmissing-declarations
    $<$<BOOL:${TOVREL_WERROR}>:-Werror>)
  if(WIN32)
    # XP is the oldest target; Unicode Win32 calls throughout.
    target_compile_definitions(${target} PRIVATE
      _WIN32_WINNT=0x0501 WINVER=0x0501 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  endif()
endfunction()

# The fuzzing build (clang): coverage instrumentation for libFuzzer and the
# sanitizers in every target; the fuzz programs add libFuzzer's main.
if(TOVREL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TOVREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # One self-contained exe: no libgcc, libstdc++ or winpthread DLLs beside it.
  # winpthread comes from .deps first: Debian's is built for Vista and later
  # (it imports GetTickCount64), scripts/bootstrap builds one for XP.
  add_link_options(-static -static-libgcc -static-libstdc++ "-L${PROJECT_SOURCE_DIR}/.deps/win32/lib")
endif()
