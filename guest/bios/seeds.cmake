# Checks the linked image's size and writes its seeds: every function
# symbol of the ELF at the address it was linked at (the form the
# translator expects), plus the reset and boot exception vectors.
#   cmake -DREADELF=... -DELF=... -DIMAGE=... -DOUT=... -P seeds.cmake
file(SIZE "${IMAGE}" image_size)
if(NOT image_size EQUAL 524288)
  file(REMOVE "${IMAGE}")
  message(FATAL_ERROR "${IMAGE} is ${image_size} bytes instead of 524288")
endif()
execute_process(COMMAND "${READELF}" -sW "${ELF}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${ELF}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(seeds "# Function symbols of the built-in BIOS\n0xBFC00000 reset vector\n0xBFC00180 boot exception vector\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9]+: ([0-9a-fA-F]+) +[0-9]+ FUNC +[A-Z]+ +[A-Z]+ +[0-9]+ (.+)$")
    string(APPEND seeds "0x${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${seeds}")
