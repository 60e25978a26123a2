# The HTTP module: all use of libcurl sits in libvorq_http.so, which vorq opens with dlopen on its
# first HTTP request. Loading libcurl and the libraries behind it costs more start-up time than the
# rest of vorq, so commands that make no request never pay for it, and vorq itself never links curl.

find_package(CURL REQUIRED)

file(GLOB VORQ_HTTP_MODULE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cli/src/http/*.cpp)
add_library(vorq_http MODULE ${VORQ_HTTP_MODULE_SOURCES})
target_include_directories(vorq_http PRIVATE ${PROJECT_SOURCE_DIR}/cli/src ${PROJECT_SOURCE_DIR}/L1/core/include)
target_compile_options(vorq_http PRIVATE ${VORQ_WARNINGS})
target_link_libraries(vorq_http PRIVATE CURL::libcurl)
# Only the C entry points are exported; the module is built beside the vorq executable.
if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(VORQ_HTTP_MODULE_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
else()
  set(VORQ_HTTP_MODULE_DIR ${CMAKE_CURRENT_BINARY_DIR})
endif()
set_target_properties(vorq_http PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${VORQ_HTTP_MODULE_DIR})
add_dependencies(vorq vorq_http)

# The loader looks beside the running executable first; programs that run from elsewhere in the
# build tree (the test programs) fall back to the module's place in this build.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/cli/src/rpc/http.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  VORQ_HTTP_MODULE_NAME="$<TARGET_FILE_NAME:vorq_http>"
  VORQ_HTTP_MODULE_BUILD_PATH="$<TARGET_FILE:vorq_http>")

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
