# The GUI toolkit and the text stack under it. Debian's Dear ImGui is one static
# library with its GLFW, OpenGL 3 and FreeType parts inside and no CMake config,
# so it and everything it needs sit on one target: listed loosely on an
# executable, -limgui lands after FreeType and the link fails.
pkg_check_modules(IMGUI REQUIRED imgui)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
find_package(OpenGL REQUIRED)
if(NOT TARGET harfbuzz::harfbuzz)
  find_package(harfbuzz REQUIRED)
endif()

add_library(savoli_imgui INTERFACE)
target_include_directories(savoli_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE_DIRS})
target_link_directories(savoli_imgui INTERFACE ${IMGUI_LIBRARY_DIRS})
target_link_libraries(savoli_imgui INTERFACE
  ${IMGUI_LIBRARIES} PkgConfig::GLFW OpenGL::GL PkgConfig::FREETYPE ${CMAKE_DL_LIBS})
