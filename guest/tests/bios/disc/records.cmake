# Writes the text file the cdrom fixture reads: 300 numbered records,
# 13,056 bytes, so that its sectors end partway into the seventh.
#   cmake -DOUT=FILE -P records.cmake
set(text "")
foreach(i RANGE 1 300)
  math(EXPR value "(${i} * ${i} * 7919) % 100003")
  string(APPEND text "record ${i}: value ${value} of the disc fixture\n")
endforeach()
file(WRITE "${OUT}" "${text}")
