# The image tests make an animated WebP with libwebp's animation encoder.
pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
target_link_libraries(test_hd_textures PRIVATE PkgConfig::WEBPMUX)
