# The GUI toolkit and the text stack under it. Debian's Dear ImGui is one static
# library with its GLFW, OpenGL 3 and FreeType parts inside and no CMake config,
# so it and everything it needs sit on one target: listed loosely on an
# executable, -limgui lands after FreeType and the link fails.
find_package(OpenGL REQUIRED)
if(WIN32)
  savoli_static_module(PkgConfig::GLFW glfw3)
  savoli_static_module(PkgConfig::FREETYPE freetype2)
  savoli_static_module(PkgConfig::ICU_UC icu-uc)
  savoli_static_module(harfbuzz::harfbuzz harfbuzz)
  savoli_static_module(savoli_imgui_library imgui)
  savoli_static_module(PkgConfig::STB stb)
  add_library(savoli_imgui INTERFACE)
  target_link_libraries(savoli_imgui INTERFACE savoli_imgui_library PkgConfig::GLFW OpenGL::GL PkgConfig::FREETYPE)
  return()
endif()

pkg_check_modules(IMGUI REQUIRED imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
if(NOT TARGET harfbuzz::harfbuzz)
  find_package(harfbuzz REQUIRED)
endif()

add_library(savoli_imgui INTERFACE)
target_include_directories(savoli_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE_DIRS})
target_link_directories(savoli_imgui INTERFACE ${IMGUI_LIBRARY_DIRS})
target_link_libraries(savoli_imgui INTERFACE
  ${IMGUI_LIBRARIES} PkgConfig::GLFW OpenGL::GL PkgConfig::FREETYPE ${CMAKE_DL_LIBS})
