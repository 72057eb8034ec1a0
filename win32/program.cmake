# The Windows program: its Win32 shell, the executable, and the shell's tests; included
# at the end of win32/CMakeLists.txt.
#
# The shell's platform-free parts (the loop dispatcher, the shortcut notation, the
# bridge's messages, the save dialog's folder rule) come with the back end.
file(GLOB WIN32_SHELL_SOURCES CONFIGURE_DEPENDS ${CUTLOOM_ROOT}/src/shell/win32/*.cpp)
add_library(cutloom_win32_shell STATIC ${WIN32_SHELL_SOURCES})
target_link_libraries(cutloom_win32_shell PUBLIC cutloom_core_win comdlg32 shell32 ole32)

# The shell's tests run in the Windows test program (win32/tests/shell_win32_test.cpp).
target_link_libraries(cutloom_win32_tests PRIVATE cutloom_win32_shell)

# cutloom-desktop.exe: a GUI program (no console window) with the program's resources.
add_executable(cutloom-desktop WIN32 ${CUTLOOM_ROOT}/src/main_win32.cpp ${CUTLOOM_RESOURCES})
target_include_directories(cutloom-desktop PRIVATE ${CUTLOOM_ROOT}/icons ${PROJECT_SOURCE_DIR}/resources)
target_link_options(cutloom-desktop PRIVATE -municode)
target_link_libraries(cutloom-desktop PRIVATE cutloom_program_win cutloom_win32_shell)

# The baseline of the start-to-tray benchmark (bench/windows/start_to_tray.sh): a program
# that only shows a tray icon, with the program's resources so it shows the same icon.
add_executable(tray_only WIN32 ${CUTLOOM_ROOT}/bench/windows/tray_only.cpp ${CUTLOOM_RESOURCES})
target_include_directories(tray_only PRIVATE ${CUTLOOM_ROOT}/icons ${PROJECT_SOURCE_DIR}/resources)
target_link_options(tray_only PRIVATE -municode)
target_link_libraries(tray_only PRIVATE shell32)

# The Windows probe of the suite: the program's own setup and command entry, with
# commands given on its command line (win32/tests/helpers/command_probe.cpp).
add_executable(command_probe WIN32 ${PROJECT_SOURCE_DIR}/tests/helpers/command_probe.cpp ${CUTLOOM_RESOURCES})
target_include_directories(command_probe PRIVATE ${CUTLOOM_ROOT}/icons ${PROJECT_SOURCE_DIR}/resources)
target_link_options(command_probe PRIVATE -municode)
target_link_libraries(command_probe PRIVATE cutloom_program_win cutloom_win32_shell)
