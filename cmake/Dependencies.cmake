# Every outside library as an imported target. Only platform/ and renderogl/ use
# the OS, GL, audio and shader-compiler ones; see the root CMakeLists.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Xml)
find_package(Qt5 5.15 QUIET COMPONENTS Qml Quick)
find_package(QuaZip-Qt5 QUIET)

pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xrandr xinerama xext)
pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
pkg_check_modules(GLX REQUIRED IMPORTED_TARGET gl glx)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(SPIRV_CROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
# Cg-effect layer: glslang's HLSL front end and SPIRV-Cross's GLSL back end (C++
# API, static archives). Bookworm's glslang config names SPIRV-Tools-opt and
# Threads::Threads without finding them, so both come first.
find_package(SPIRV-Tools-opt CONFIG REQUIRED)
find_package(glslang CONFIG REQUIRED)
find_package(spirv_cross_core CONFIG REQUIRED)
find_package(spirv_cross_glsl CONFIG REQUIRED)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(FreeImage::FreeImage UNKNOWN IMPORTED)
set_target_properties(FreeImage::FreeImage PROPERTIES
  IMPORTED_LOCATION ${FREEIMAGE_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${FREEIMAGE_INCLUDE_DIR})

if(GLIMRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(GLIMRA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  pkg_check_modules(MUPARSER IMPORTED_TARGET muparser)
endif()
