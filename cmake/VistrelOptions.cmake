# Compiler settings shared by every target of the project.
add_library(vistrel_options INTERFACE)
target_include_directories(vistrel_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(vistrel_options INTERFACE -Wall -Wextra)
# Results that must be the same to the byte must not depend on the compiler
# fusing multiplies and adds, nor on x87 extended precision in 32-bit builds.
target_compile_options(vistrel_options INTERFACE -ffp-contract=off)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
  target_compile_options(vistrel_options INTERFACE -msse2 -mfpmath=sse)
endif()

if(VISTREL_SANITIZE)
  set(_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(vistrel_options INTERFACE ${_sanitizers})
  target_link_options(vistrel_options INTERFACE ${_sanitizers})
endif()

if(VISTREL_FUZZ)
  # The fuzzer steers by the coverage of the library code, not only the harness.
  target_compile_options(vistrel_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(WIN32)
  # Windows XP-era APIs are enough; keep the headers lean.
  target_compile_definitions(vistrel_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
