# The Windows program: Win32 window, Direct3D 11, WinDivert loaded at run
# time, IP Helper for the monitor, XInput and GetAsyncKeyState for the hotkey.
rivulo_sources(PLATFORM_SOURCES platform/windows)
list(FILTER PLATFORM_SOURCES EXCLUDE REGEX "/platform/windows/main\\.cpp$")
add_library(rivulo_platform STATIC ${PLATFORM_SOURCES})
target_include_directories(rivulo_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# stb_image_write (header only, from Debian's libstb-dev) for --screenshot:
# only its own folder, so no header of the build machine is picked up.
target_include_directories(rivulo_platform SYSTEM PRIVATE /usr/include/stb)
target_compile_options(rivulo_platform PRIVATE ${RIVULO_WARNINGS})
target_link_libraries(rivulo_platform PUBLIC rivulo_editor imgui_backends
  ws2_32 iphlpapi comdlg32 shell32 ole32 uuid winmm)

# The GUI subsystem: no console window opens with the editor. The project
# tools and --headless attach to the console they were started from.
add_executable(rivulo WIN32 platform/windows/main.cpp platform/windows/rivulo.rc)
target_compile_options(rivulo PRIVATE ${RIVULO_WARNINGS})
target_link_options(rivulo PRIVATE -municode)
target_link_libraries(rivulo PRIVATE rivulo_platform)
