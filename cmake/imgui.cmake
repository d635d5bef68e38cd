# Dear ImGui from third_party/imgui, fetched by scripts/setup.
set(IMGUI_DIR ${CMAKE_CURRENT_SOURCE_DIR}/third_party/imgui)
if(NOT EXISTS ${IMGUI_DIR}/imgui.h)
  message(FATAL_ERROR "Dear ImGui is missing: run scripts/setup first")
endif()

add_library(imgui STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp
  ${IMGUI_DIR}/imgui_tables.cpp ${IMGUI_DIR}/imgui_widgets.cpp
  # Our item hooks live with the library that calls them.
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/gui_item_hooks.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${IMGUI_DIR})
target_include_directories(imgui PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(imgui PUBLIC IMGUI_DISABLE_OBSOLETE_FUNCTIONS IMGUI_ENABLE_TEST_ENGINE)

if(WIN32)
  # The Win32 platform backend and the Direct3D 11 renderer. The renderer
  # compiles its two small shaders at start-up with d3dcompiler_47.dll, which
  # every Windows 10 and later has.
  add_library(imgui_backends STATIC
    ${IMGUI_DIR}/backends/imgui_impl_win32.cpp ${IMGUI_DIR}/backends/imgui_impl_dx11.cpp)
  target_include_directories(imgui_backends SYSTEM PUBLIC ${IMGUI_DIR}/backends)
  # No game-pad navigation of the GUI: the backend then never loads XInput,
  # which the hotkey reads on its own.
  target_compile_definitions(imgui_backends PRIVATE IMGUI_IMPL_WIN32_DISABLE_GAMEPAD)
  target_link_libraries(imgui_backends PUBLIC imgui d3d11 dxgi d3dcompiler dwmapi)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(IMGUI_SDL2 REQUIRED IMPORTED_TARGET sdl2)
  find_package(OpenGL REQUIRED)
  add_library(imgui_backends STATIC
    ${IMGUI_DIR}/backends/imgui_impl_sdl2.cpp ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
  target_include_directories(imgui_backends SYSTEM PUBLIC ${IMGUI_DIR}/backends)
  target_link_libraries(imgui_backends PUBLIC imgui PkgConfig::IMGUI_SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
endif()
