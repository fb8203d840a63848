# Compiler settings shared by every target of the project.
add_library(vistrel_options INTERFACE)
target_include_directories(vistrel_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(vistrel_options INTERFACE -Wall -Wextra)

if(VISTREL_SANITIZE)
  set(_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(vistrel_options INTERFACE ${_sanitizers})
  target_link_options(vistrel_options INTERFACE ${_sanitizers})
endif()

if(WIN32)
  # Windows XP-era APIs are enough; keep the headers lean.
  target_compile_definitions(vistrel_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
