# ccache, when present, for every project of ours (the application's, fuzz/, tools/tsan/).
# The hash ignores the build folder, so a second build tree (another configuration, a
# clean clone in CI) reuses what the first one compiled. Pass the repository root.
function(karvelo_use_ccache root)
  find_program(CCACHE_PROGRAM ccache)
  if(CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_NOHASHDIR=1 CCACHE_BASEDIR=${root} CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
  endif()
endfunction()
