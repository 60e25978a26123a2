# Micro-benchmarks (Google Benchmark). Built only when the library is installed; never run by ctest.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(vorq_bench_rpc bench/node_rpc_bench.cpp)
  target_compile_options(vorq_bench_rpc PRIVATE ${VORQ_WARNINGS})
  target_link_libraries(vorq_bench_rpc PRIVATE vorq_sdk benchmark::benchmark)
endif()

# Key-to-screen latency of the menu through a pseudo-terminal (bench/tui.sh); uses the test
# support's pty screen, so it exists where the tests are built.
if(VORQ_TESTS)
  add_executable(vorq_bench_tui EXCLUDE_FROM_ALL bench/tui_bench.cpp)
  target_compile_options(vorq_bench_tui PRIVATE ${VORQ_WARNINGS})
  target_link_libraries(vorq_bench_tui PRIVATE vorq_test_support)
  add_dependencies(vorq_bench_tui vorq)
endif()
