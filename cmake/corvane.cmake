# Helpers shared by the subsystem folders, tests, tools and benchmarks.

set_property(GLOBAL PROPERTY CORVANE_LIBS "")

# One static library per subsystem folder: every .cpp/.c file in it (and in
# its subfolders), except the program entry app/main.cpp.
function(corvane_subsystem sub)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${sub}/*.cpp" "${CMAKE_SOURCE_DIR}/${sub}/*.c")
  list(FILTER srcs EXCLUDE REGEX "/app/main\\.cpp$")
  if(srcs)
    add_library(corvane_${sub} STATIC ${srcs})
    target_include_directories(corvane_${sub} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(corvane_${sub} PUBLIC
      Threads::Threads ZLIB::ZLIB LibLZMA::LibLZMA SDL2::SDL2 fmt::fmt toml11::toml11
      PkgConfig::FLAC PkgConfig::XXHASH PkgConfig::WEBP PkgConfig::STB ${CMAKE_DL_LIBS})
    set_property(GLOBAL APPEND PROPERTY CORVANE_LIBS corvane_${sub})
  endif()
  if(EXISTS "${CMAKE_SOURCE_DIR}/${sub}/rules.cmake")
    include("${CMAKE_SOURCE_DIR}/${sub}/rules.cmake")
  endif()
endfunction()

# The subsystems call each other both ways (the bus reaches devices, devices
# raise interrupts in the core), so everything links as one group.
function(corvane_link_all)
  get_property(libs GLOBAL PROPERTY CORVANE_LIBS)
  add_library(corvane_all INTERFACE)
  string(REPLACE ";" "," group "${libs}")
  target_link_libraries(corvane_all INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
  target_include_directories(corvane_all INTERFACE "${CMAKE_SOURCE_DIR}")
endfunction()
