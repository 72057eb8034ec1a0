# The pages: pages/ is built with Vite and every built file is compressed into the
# generated table of cutloom_embedded_assets (src/shell/assets.h). The build runs
# offline from the installed node_modules (scripts/install-deps.sh runs npm ci).
find_program(CUTLOOM_NODE node REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(cutloom_core PUBLIC PkgConfig::BROTLIDEC)

set(CUTLOOM_PAGES_DIR ${PROJECT_SOURCE_DIR}/pages)
set(CUTLOOM_PAGES_OUT ${PROJECT_BINARY_DIR}/pages-dist)
set(CUTLOOM_PAGES_CPP ${PROJECT_BINARY_DIR}/generated/embedded_assets.cpp)
set(CUTLOOM_PAGES_MANIFEST ${PROJECT_BINARY_DIR}/generated/embedded_assets.json)

if(NOT EXISTS ${CUTLOOM_PAGES_DIR}/node_modules/vite/bin/vite.js)
  message(FATAL_ERROR "pages/node_modules is missing: run scripts/install-deps.sh first")
endif()

file(GLOB_RECURSE CUTLOOM_PAGES_INPUTS CONFIGURE_DEPENDS
  ${CUTLOOM_PAGES_DIR}/src/* ${CUTLOOM_PAGES_DIR}/public/* ${CUTLOOM_PAGES_DIR}/*.html)
list(FILTER CUTLOOM_PAGES_INPUTS EXCLUDE REGEX "\\.test\\.(ts|tsx|mjs)$")
list(APPEND CUTLOOM_PAGES_INPUTS
  ${CUTLOOM_PAGES_DIR}/vite.config.ts ${CUTLOOM_PAGES_DIR}/tsconfig.json
  ${CUTLOOM_PAGES_DIR}/package-lock.json ${CUTLOOM_PAGES_DIR}/scripts/embed-assets.mjs)

add_custom_command(
  OUTPUT ${CUTLOOM_PAGES_CPP} ${CUTLOOM_PAGES_MANIFEST}
  COMMAND ${CMAKE_COMMAND} -E env CUTLOOM_PAGES_OUT=${CUTLOOM_PAGES_OUT}
          ${CUTLOOM_NODE} node_modules/vite/bin/vite.js build --logLevel warn
  COMMAND ${CUTLOOM_NODE} scripts/embed-assets.mjs
          ${CUTLOOM_PAGES_OUT} ${CUTLOOM_PAGES_CPP} ${CUTLOOM_PAGES_MANIFEST}
  WORKING_DIRECTORY ${CUTLOOM_PAGES_DIR}
  DEPENDS ${CUTLOOM_PAGES_INPUTS}
  COMMENT "Building and embedding the pages"
  VERBATIM)

add_library(cutloom_embedded_assets STATIC ${CUTLOOM_PAGES_CPP})
target_link_libraries(cutloom_embedded_assets PUBLIC cutloom_core)
list(APPEND CUTLOOM_EXTRA_LIBS cutloom_embedded_assets)
