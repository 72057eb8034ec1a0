# The Windows program's shell and its tests, included at the end of win32/CMakeLists.txt.
#
# The Win32 shell (src/shell/win32) with the platform-free parts of the shell it shares
# with the GTK one: the loop dispatcher, the shortcut notation, the bridge's messages and
# the save dialog's folder rule.
file(GLOB WIN32_SHELL_SOURCES CONFIGURE_DEPENDS ${CUTLOOM_ROOT}/src/shell/win32/*.cpp)
add_library(cutloom_win32_shell STATIC
  ${WIN32_SHELL_SOURCES}
  ${CUTLOOM_ROOT}/src/shell/loop_dispatcher.cpp
  ${CUTLOOM_ROOT}/src/json/raw_text.cpp
  ${CUTLOOM_ROOT}/src/shell/page_bridge.cpp
  ${CUTLOOM_ROOT}/src/shell/save_folder.cpp
  ${CUTLOOM_ROOT}/src/shell/shortcut.cpp)
target_link_libraries(cutloom_win32_shell PUBLIC cutloom_win32_store comdlg32 shell32 ole32)

# The shell's tests run in the Windows test program (win32/tests/shell_win32_test.cpp).
target_link_libraries(cutloom_win32_tests PRIVATE cutloom_win32_shell)

# The baseline of the start-to-tray benchmark (bench/windows/start_to_tray.sh): a program
# that only shows a tray icon, with the program's resources so it shows the same icon.
add_executable(tray_only WIN32 ${CUTLOOM_ROOT}/bench/windows/tray_only.cpp ${CUTLOOM_RESOURCES})
target_include_directories(tray_only PRIVATE ${CUTLOOM_ROOT}/icons ${PROJECT_SOURCE_DIR}/resources)
target_link_options(tray_only PRIVATE -municode)
target_link_libraries(tray_only PRIVATE shell32)
