# Writes the profile row of the BIOS variant image (cmake -DIMAGE=... -DOUT=...
# -P variant_profile.cmake): its size and its standard CRC-32 (reflected,
# polynomial 0xEDB88320), computed here byte by byte from a 256-entry table.
file(READ "${IMAGE}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
set(table "")
foreach(i RANGE 255)
  set(c ${i})
  foreach(k RANGE 7)
    math(EXPR low "${c} & 1")
    if(low)
      math(EXPR c "(${c} >> 1) ^ 0xEDB88320")
    else()
      math(EXPR c "${c} >> 1")
    endif()
  endforeach()
  list(APPEND table ${c})
endforeach()
set(crc 4294967295)
string(REGEX MATCHALL ".." bytes "${hex}")
foreach(b IN LISTS bytes)
  math(EXPR i "(${crc} ^ 0x${b}) & 255")
  list(GET table ${i} t)
  math(EXPR crc "(${crc} >> 8) ^ ${t}")
endforeach()
math(EXPR crc "${crc} ^ 4294967295" OUTPUT_FORMAT HEXADECIMAL)
file(WRITE "${OUT}.tmp"
"// The BIOS variant's profile row (written by guest/bios/variant_profile.cmake).
#include \"native_tier/biosmod/bios_module_build.h\"

extern const BiosProfile k_test_variant_profile = {\"TESTVARIANT\", \"TEST-VARIANT\", ${crc}u, ${size}u, true};
")
file(RENAME "${OUT}.tmp" "${OUT}")
