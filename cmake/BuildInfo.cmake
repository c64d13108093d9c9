# karvelo_build_info(target source): gives one source file of the target the project
# version (KARVELO_VERSION) and the day of the build (KARVELO_BUILD_DATE in the
# generated header karvelo/BuildDate.h). The header is rewritten at every build but
# only changes, and so only recompiles that file, when the day does. ccache ignores the
# compiler's time macros (CCACHE_SLOPPINESS), which is why __DATE__ is not used.
function(karvelo_build_info target source)
  set(dir ${CMAKE_BINARY_DIR}/generated)
  set(header ${dir}/karvelo/BuildDate.h)
  add_custom_target(${target}_build_date
    COMMAND ${CMAKE_COMMAND} -DOUT=${header} -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildDate.cmake
    BYPRODUCTS ${header}
    COMMENT "Build date"
    VERBATIM)
  add_dependencies(${target} ${target}_build_date)
  target_include_directories(${target} PRIVATE ${dir})
  set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY
    COMPILE_DEFINITIONS KARVELO_VERSION="${PROJECT_VERSION}")
endfunction()
