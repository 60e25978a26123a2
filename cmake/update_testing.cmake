# vorq_update_testing: vorq whose downloads endpoint and trusted certificate authorities come from
# two environment variables (tests/update/testing_main.cpp), so the self-update tests and
# bench/update_check.sh reach a downloads fake on loopback. Built only on request (by the tests
# and the benchmark), never installed; the program users run knows no such variables.
add_executable(vorq_update_testing EXCLUDE_FROM_ALL tests/update/testing_main.cpp)
target_compile_options(vorq_update_testing PRIVATE ${VORQ_WARNINGS})
target_link_libraries(vorq_update_testing PRIVATE vorq_cli)
target_link_options(vorq_update_testing PRIVATE -static-libstdc++ -static-libgcc -no-pie -Wl,-z,relro,-z,now)

# The update tests run it; the test programs are defined later (tests/), so this runs once the
# tree is read.
function(vorq_update_testing_link_tests)
  if(NOT TARGET vorq_tests_update)
    return()
  endif()
  add_dependencies(vorq_tests_update vorq_update_testing)
  target_compile_definitions(vorq_tests_update PRIVATE
    VORQ_UPDATE_TESTING_BINARY="$<TARGET_FILE:vorq_update_testing>")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vorq_update_testing_link_tests)
