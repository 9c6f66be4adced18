# Shared helpers for tests, benchmarks and fuzz harnesses.
#
# A test, benchmark or harness file names its CTest labels in a comment of its own:
#     // ctest-labels: core acceptance
# The first label is the area (core, data, sound, effects, voices, devices, vdevice, engine, platform,
# gui); `acceptance` marks tests that use outside programs or servers. Files add themselves by being
# in the folder, so nobody edits a shared list to add a test.

function(quelor_labels_of file out)
  file(STRINGS ${file} lines REGEX "ctest-labels:" LIMIT_COUNT 1)
  if(NOT lines)
    message(FATAL_ERROR "${file} has no '// ctest-labels: <area> [...]' line")
  endif()
  string(REGEX REPLACE ".*ctest-labels:[ \t]*" "" labels "${lines}")
  string(STRIP "${labels}" labels)
  string(REPLACE " " ";" labels "${labels}")
  set(${out} ${labels} PARENT_SCOPE)
endfunction()

# Name of an executable made from a source path below a root: tests/llib/gen/strings_test.cpp ->
# llib_gen_strings_test
function(quelor_target_name root file out)
  file(RELATIVE_PATH rel ${root} ${file})
  string(REGEX REPLACE "\\.cpp$" "" rel "${rel}")
  string(REPLACE "/" "_" rel "${rel}")
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# One folder of the class library, llib/<name>/, as the static library llib_<name>: every .cpp in
# the folder, the headers under llib/include/llib/<name>/, and the lower layers and platform
# stand-ins it builds on (LINKS). A layer links only downward; scripts/layers checks the includes.
function(quelor_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LINKS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(llib_${name} STATIC ${sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(llib_${name} PUBLIC ${CMAKE_SOURCE_DIR}/llib/include)
  target_link_libraries(llib_${name} PUBLIC ${ARG_LINKS})
  set_property(GLOBAL APPEND PROPERTY QUELOR_LAYERS llib_${name})
endfunction()
