# Fuzz targets of the readers of outside input, one source in fuzz/ each, with its seed corpus in
# fuzz/corpus/<name>/. With VORQ_FUZZ (set only by scripts/fuzz.sh, with clang) each target is
# linked with libFuzzer, and the code it drives carries libFuzzer's coverage instrumentation.
# Otherwise, in a build with tests, each target is linked with a replay driver instead and ctest
# runs it once over its committed corpus; nothing is fuzzed there.
option(VORQ_FUZZ "Build the libFuzzer targets (clang only; scripts/fuzz.sh sets this)" OFF)

if(VORQ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORQ_FUZZ needs clang, which brings libFuzzer (see scripts/fuzz.sh)")
  endif()
  foreach(library vorq_core vorq_sdk vorq_cli)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
endif()

# vorq_fuzz_<name> (libFuzzer) or vorq_fuzz_replay_<name> with the test fuzz_replay_<name>, built
# from fuzz/<name>.cpp, the reader's own SOURCES (paths from the source root) and LIBRARIES.
function(vorq_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  list(TRANSFORM arg_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
  set(sources ${PROJECT_SOURCE_DIR}/fuzz/${name}.cpp ${arg_SOURCES})
  if(VORQ_FUZZ)
    set(target vorq_fuzz_${name})
    add_executable(${target} ${sources})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  elseif(VORQ_TESTS)
    set(target vorq_fuzz_replay_${name})
    add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME fuzz_replay_${name} COMMAND ${target} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 120)
  else()
    return()
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cli/src)
  # Sources taken from the CLI library build with its settings (the built-in addresses among them).
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:vorq_cli,INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(${target} PRIVATE ${VORQ_WARNINGS})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
endfunction()

# The settings reader and writer: the TOML mapping with its guard, text, number and endpoint helpers.
vorq_fuzz_target(config SOURCES cli/src/config/config_read.cpp cli/src/config/config_toml.cpp
  cli/src/config/config_float.cpp cli/src/config/config_text.cpp cli/src/config/toml_guard.cpp
  cli/src/config/endpoint.cpp cli/src/config/config.cpp cli/src/file_read.cpp cli/src/file_write.cpp
  cli/src/file_descriptor.cpp cli/src/platform_posix.cpp LIBRARIES vorq_core)
# The wallet readers need only their source, the strict JSON reader, the file reader and the core
# library, so they build and are fuzzed apart from the rest of the CLI.
vorq_fuzz_target(wallet SOURCES cli/src/wallet/wallet_file.cpp cli/src/strict_json.cpp cli/src/file_read.cpp
  cli/src/file_descriptor.cpp LIBRARIES vorq_core)
vorq_fuzz_target(node_reply LIBRARIES vorq_sdk)
# What the downloads endpoint serves (the index and checksum files) is read over the strict JSON
# reader and the core library.
vorq_fuzz_target(downloads_index SOURCES cli/src/ops/downloads_index.cpp cli/src/strict_json.cpp
  LIBRARIES vorq_core)
