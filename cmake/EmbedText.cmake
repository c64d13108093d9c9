# karvelo_embed_text(target file name): gives the target the text of a file of the
# repository as `kvo::generated::<name>` (a raw string literal) in the generated header
# karvelo/<Name>.h. The header is written when CMake runs, and CMake runs again when the
# file changes; an unchanged text leaves the header, and so the build, alone. Any project
# of the repository may use it (the main build, tools/tsan).
get_filename_component(KARVELO_EMBED_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
function(karvelo_embed_text target file name)
  set(dir ${CMAKE_BINARY_DIR}/generated)
  string(SUBSTRING ${name} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${name} 1 -1 rest)
  set(header ${dir}/karvelo/${first}${rest}.h)
  file(READ ${file} content)
  string(FIND "${content}" ")kvo\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the end of the raw string that embeds it: )kvo\"")
  endif()
  file(RELATIVE_PATH shown ${KARVELO_EMBED_ROOT} ${file})
  file(WRITE ${header}.new
    "#pragma once\n// Generated from ${shown}: edit that file.\nnamespace kvo::generated\n{\n"
    "inline constexpr const char ${name}[] = R\"kvo(${content})kvo\";\n}\n")
  configure_file(${header}.new ${header} COPYONLY)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
