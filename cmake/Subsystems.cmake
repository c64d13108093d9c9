# Warnings for the project's own code (JUCE's recommended set, as errors are not forced).
add_library(karvelo_warnings INTERFACE)
target_link_libraries(karvelo_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(karvelo_warnings INTERFACE -Wno-missing-field-initializers)

# karvelo_subsystem(name folder): a static library of every .cpp below the folder
# (sub-folders included), with the repository root on the include path.
function(karvelo_subsystem name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(FILTER sources EXCLUDE REGEX "/app/Main\\.cpp$")
  add_library(karvelo_${name} STATIC ${sources})
  if(NOT sources MATCHES "\\.cpp")
    target_sources(karvelo_${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  target_include_directories(karvelo_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(karvelo_${name} PUBLIC karvelo_juce PRIVATE karvelo_warnings)
endfunction()
