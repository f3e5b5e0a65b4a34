# Writes the default game's seeds: every function symbol of its ELF at the
# address it was linked at, one a line, for the translator.
#   cmake -DREADELF=... -DELF=... -DOUT=... -P seeds.cmake
execute_process(COMMAND "${READELF}" -sW "${ELF}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${ELF}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(seeds "# Function symbols of the default game\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9]+: ([0-9a-fA-F]+) +[0-9]+ FUNC +[A-Z]+ +[A-Z]+ +[0-9]+ (.+)$")
    string(APPEND seeds "0x${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
file(WRITE "${OUT}.tmp" "${seeds}")
file(RENAME "${OUT}.tmp" "${OUT}")
