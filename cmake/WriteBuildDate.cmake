# cmake -DOUT=<header> -P WriteBuildDate.cmake: writes today's date as
# "#define KARVELO_BUILD_DATE "Mon D YYYY"", touching the file only when it changes.
# string(TIMESTAMP) follows SOURCE_DATE_EPOCH when it is set (reproducible builds).
string(TIMESTAMP month_number "%m" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP year "%Y" UTC)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR index "${month_number} - 1")
list(GET months ${index} month)
string(REGEX REPLACE "^0" "" day "${day}")
file(CONFIGURE OUTPUT "${OUT}" CONTENT "#pragma once\n#define KARVELO_BUILD_DATE \"${month} ${day} ${year}\"\n")
