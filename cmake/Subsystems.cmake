# Warnings for the project's own code (JUCE's recommended set, as errors are not forced).
add_library(karvelo_warnings INTERFACE)
target_link_libraries(karvelo_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(karvelo_warnings INTERFACE -Wno-missing-field-initializers)

# karvelo_subsystem(name folder [USES lib...]): a static library of every .cpp in the
# folder (its own sub-folders build as libraries of their own), with the repository
# root on the include path. USES names the project libraries it calls, which must
# not call it back: the folders form a graph without cycles.
function(karvelo_subsystem name folder)
  cmake_parse_arguments(arg "" "" "USES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(FILTER sources EXCLUDE REGEX "/app/Main\\.cpp$")
  add_library(karvelo_${name} STATIC ${sources})
  if(NOT sources MATCHES "\\.cpp")
    target_sources(karvelo_${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  target_include_directories(karvelo_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  list(TRANSFORM arg_USES PREPEND karvelo_)
  target_link_libraries(karvelo_${name} PUBLIC karvelo_juce ${arg_USES} PRIVATE karvelo_warnings)
endfunction()
