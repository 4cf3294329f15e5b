# rowtally_library(NAME <target> [SOURCES ...] [DEPS ...] [HEADER_PREFIX <path>])
# One static library per module folder. Headers are included as
# "<prefix>/name.h", the prefix being the folder's path below its top folder
# (src/dm/types -> dm/types) unless HEADER_PREFIX names another.
#  - Public headers (what other modules and applications include) live in
#    include/<prefix>/ inside the module folder: the PUBLIC include folder.
#  - Private headers lie beside the module's sources. Only the module itself
#    (and tests named with PRIVATE_OF) sees them, through a link
#    <prefix> -> module folder in a PRIVATE include folder of the build tree,
#    so that "<prefix>/name.h" reads the same in both kinds of include.
# DEPS are linked PUBLIC: static libraries pass them on to the final link
# anyway, and public headers include theirs.
function(rowtally_library)
  cmake_parse_arguments(ARG "" "NAME;HEADER_PREFIX" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_HEADER_PREFIX)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX MATCH "^[^/]+/(.+)$" matched ${folder})
    set(ARG_HEADER_PREFIX ${CMAKE_MATCH_1})
  endif()
  set(private_root ${CMAKE_CURRENT_BINARY_DIR}/private_include)
  get_filename_component(link_parent ${private_root}/${ARG_HEADER_PREFIX} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${private_root}/${ARG_HEADER_PREFIX} SYMBOLIC)

  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
           $<INSTALL_INTERFACE:${ROWTALLY_INSTALL_INCLUDEDIR}>
    PRIVATE ${private_root})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  # The headers use C++23 (std::expected); applications built against them must too.
  target_compile_features(${ARG_NAME} PUBLIC cxx_std_23)
  set_target_properties(${ARG_NAME} PROPERTIES
    ROWTALLY_PUBLIC_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/include
    ROWTALLY_PRIVATE_HEADERS ${private_root})
endfunction()

# rowtally_test(NAME <target> SOURCES ... DEPS ... [PRIVATE_OF <library> ...] [LABELS ...])
# One GoogleTest binary per module, registered with CTest test by test.
# PRIVATE_OF lets the test include those libraries' private headers.
function(rowtally_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_OF;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  rowtally_private_headers_of(${ARG_NAME} ${ARG_PRIVATE_OF})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# rowtally_private_headers_of(<target> <library> ...)
# Gives a test-only target the private include folders of those libraries.
function(rowtally_private_headers_of target)
  foreach(lib ${ARGN})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},ROWTALLY_PRIVATE_HEADERS>)
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/fuzz.cmake)
