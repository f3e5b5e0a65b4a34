# Helpers shared by the subsystem folders, tests, tools and benchmarks.

set_property(GLOBAL PROPERTY CORVANE_LIBS "")

# One static library per subsystem folder: every .cpp/.c file in it (and in
# its subfolders), except the program entry app/startup/main.cpp.
function(corvane_subsystem sub)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${sub}/*.cpp" "${CMAKE_SOURCE_DIR}/${sub}/*.c")
  list(FILTER srcs EXCLUDE REGEX "/app/startup/main\\.cpp$")
  if(srcs)
    # It may call every subsystem of the layers below (the ones registered
    # before it), never one above: those are not on its link line.
    get_property(below GLOBAL PROPERTY CORVANE_LIBS)
    add_library(corvane_${sub} STATIC ${srcs})
    target_include_directories(corvane_${sub} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(corvane_${sub} PUBLIC ${below}
      Threads::Threads ZLIB::ZLIB LibLZMA::LibLZMA SDL2::SDL2 fmt::fmt toml11::toml11
      PkgConfig::FLAC PkgConfig::XXHASH PkgConfig::WEBP PkgConfig::STB ${CMAKE_DL_LIBS})
    set_property(GLOBAL APPEND PROPERTY CORVANE_LIBS corvane_${sub})
  endif()
  if(EXISTS "${CMAKE_SOURCE_DIR}/${sub}/rules.cmake")
    include("${CMAKE_SOURCE_DIR}/${sub}/rules.cmake")
  endif()
endfunction()

# The whole program's libraries, in layer order with no link group: each
# library depends on the layers below it, so the linker sees every caller
# before what it calls, and a call from a lower layer into a higher one
# fails to link (the higher one installs a hook instead). The translated
# modules are reached through the registration object generated/ makes,
# which every program links (see generated/rules.cmake).
function(corvane_link_all)
  get_property(libs GLOBAL PROPERTY CORVANE_LIBS)
  list(REVERSE libs)
  add_library(corvane_all INTERFACE)
  target_sources(corvane_all INTERFACE $<TARGET_OBJECTS:corvane_module_registration>)
  target_link_libraries(corvane_all INTERFACE ${libs})
  target_include_directories(corvane_all INTERFACE "${CMAKE_SOURCE_DIR}")
endfunction()
