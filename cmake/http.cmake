# libcurl is opened at run time by the HTTP layer (cli/src/rpc/curl_library.cpp): vorq reads
# curl.h for its types and constants but never links libcurl, so commands that make no request
# never load it and vorq stays one self-contained executable.
find_package(CURL REQUIRED)
target_include_directories(vorq_cli PUBLIC $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)

# Fake HTTP servers of the tests run on cpp-httplib. Debian ships it as a compiled library whose
# header must be read with the same feature switches it was built with, hence pkg-config.
# The test support library is defined later (tests/), so this runs once the tree is read.
function(vorq_http_link_test_support)
  if(NOT TARGET vorq_test_support)
    return()
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VORQ_CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(vorq_test_support PUBLIC PkgConfig::VORQ_CPP_HTTPLIB)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vorq_http_link_test_support)
