# Micro-benchmarks (Google Benchmark). Built only when the library is installed; never run by ctest.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(vorq_bench_rpc bench/node_rpc_bench.cpp)
  target_compile_options(vorq_bench_rpc PRIVATE ${VORQ_WARNINGS})
  target_link_libraries(vorq_bench_rpc PRIVATE vorq_sdk benchmark::benchmark)
endif()
