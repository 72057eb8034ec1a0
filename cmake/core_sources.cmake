# The back end's source list, shared by the Linux build (CMakeLists.txt) and the Windows
# build (win32/CMakeLists.txt), so a file added to or moved between back-end folders is
# picked up by both without a second list to keep.
#
# cutloom_core_sources(<root> <out>) sets <out> to every .cpp under <root>/src except the
# platform and shell implementations, the program's wiring of setup and main.cpp.
#
# CUTLOOM_POSIX_SOURCE_NAMES are the core sources that call POSIX or a Linux library and
# have a Win32 counterpart (under src/platform/win32 or src/net, src/updates) in the
# Windows build; the Linux build compiles them, the Windows build leaves them out. The
# embedded pages' server (shell/assets.cpp, brotli) goes with them: the Windows build has
# no web view to serve pages to.
set(CUTLOOM_POSIX_SOURCE_NAMES
  common/random.cpp
  common/random_bytes.cpp
  common/text_icu.cpp
  net/http_client.cpp
  platform/canonical_path.cpp
  platform/export_file.cpp
  platform/file_writes.cpp
  platform/files.cpp
  platform/installer_start.cpp
  platform/update_file.cpp
  shell/assets.cpp)

function(cutloom_core_sources root out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/src/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/src/(platform/(linux|win32)|net/win32|shell/(gtk|win32))/")
  # The wiring of setup needs a platform's ports; each build compiles its own.
  list(FILTER sources EXCLUDE REGEX "/src/desktop/program_steps(_win32)?\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/src/main(_win32)?\\.cpp$")
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# The Windows build's back end: the shared list without the POSIX sources, with the
# WinHTTP client in place of the libcurl one.
function(cutloom_windows_core_sources root out)
  cutloom_core_sources(${root} sources)
  foreach(name IN LISTS CUTLOOM_POSIX_SOURCE_NAMES)
    list(REMOVE_ITEM sources ${root}/src/${name})
  endforeach()
  list(APPEND sources ${root}/src/net/win32/http_client_win32.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
