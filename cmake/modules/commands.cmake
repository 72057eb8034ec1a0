# The command layer: the permission manifests and capability sets of config/ are
# compiled into cutloom_core as text (re-generated when a file there changes), and the
# fuzz build (CUTLOOM_FUZZ, scripts/suites/30-fuzz.sh) adds the command fuzzer.

include(${PROJECT_SOURCE_DIR}/cmake/acl_sources.cmake)
set(ACL_GENERATED ${PROJECT_BINARY_DIR}/generated/acl_sources.cpp)
cutloom_acl_sources(${PROJECT_SOURCE_DIR} ${ACL_GENERATED})
target_sources(cutloom_core PRIVATE ${ACL_GENERATED})

# The command fuzzer (scripts/suites/30-fuzz.sh builds it in build/fuzz). g++ puts an
# edge hook into every function of the core and the target; fuzz/coverage.cpp turns the
# hooks into the counters that the libFuzzer engine of Debian's clang runtime reads. The
# engine's own handler of that hook is renamed away in a copy of its archive.
option(CUTLOOM_FUZZ "Build the command fuzzer" OFF)
if(CUTLOOM_FUZZ)
  file(GLOB LIBFUZZER_ARCHIVES /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  list(SORT LIBFUZZER_ARCHIVES)
  list(LENGTH LIBFUZZER_ARCHIVES found)
  if(found EQUAL 0)
    message(FATAL_ERROR "the libFuzzer engine is missing (Debian package libclang-rt-14-dev)")
  endif()
  list(GET LIBFUZZER_ARCHIVES -1 LIBFUZZER_ARCHIVE)
  find_program(OBJCOPY_TOOL objcopy REQUIRED)
  set(FUZZ_ENGINE ${PROJECT_BINARY_DIR}/libfuzzer_engine.a)
  add_custom_command(OUTPUT ${FUZZ_ENGINE}
    COMMAND ${OBJCOPY_TOOL} --redefine-sym __sanitizer_cov_trace_pc=cutloom_engine_trace_pc_unused
            ${LIBFUZZER_ARCHIVE} ${FUZZ_ENGINE}
    DEPENDS ${LIBFUZZER_ARCHIVE})
  add_custom_target(fuzz_engine DEPENDS ${FUZZ_ENGINE})

  set(FUZZ_HOOKS -fsanitize-coverage=trace-pc,trace-cmp)
  target_compile_options(cutloom_core PRIVATE ${FUZZ_HOOKS})
  add_library(fuzz_coverage STATIC ${PROJECT_SOURCE_DIR}/fuzz/coverage.cpp)
  add_executable(commands_fuzz ${PROJECT_SOURCE_DIR}/fuzz/commands_fuzz.cpp)
  target_compile_options(commands_fuzz PRIVATE ${FUZZ_HOOKS})
  add_dependencies(commands_fuzz fuzz_engine)
  target_link_libraries(commands_fuzz PRIVATE cutloom_core fuzz_coverage ${FUZZ_ENGINE})
endif()
