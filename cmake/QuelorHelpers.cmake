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

# Compiles and links everything below with the sanitizers in `list` (address,undefined or thread).
# The runtimes are linked as shared libraries (gcc's default), so the plug-in the audio host dlopens
# and the programs the tests start use the same runtime as the program that loads or starts them.
# Undefined behaviour stops the program, as an ASan or TSan report does, so a finding fails its test.
# Tests see QUELOR_SANITIZED (and QUELOR_SANITIZE_THREAD under TSan) to skip what a sanitizer makes
# meaningless: counts of allocations, timing.
function(quelor_sanitize list)
  if(NOT list)
    return()
  endif()
  if(QUELOR_FUZZ)
    message(FATAL_ERROR "QUELOR_SANITIZE and QUELOR_FUZZ are separate builds")
  endif()
  set(flags -fsanitize=${list} -fno-omit-frame-pointer)
  if(list MATCHES "undefined")
    list(APPEND flags -fno-sanitize-recover=undefined)
  endif()
  # GCC's flow analysis for possibly uninitialised values misreads the sanitizers' instrumentation
  # (here: std::regex's function objects and a plain loop counter); the plain build keeps it and
  # fails on it, so nothing it would find goes unseen.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND flags -Wno-maybe-uninitialized)
  endif()
  add_compile_options(${flags})
  add_link_options(-fsanitize=${list})
  add_compile_definitions(QUELOR_SANITIZED=1)
  if(list MATCHES "thread")
    add_compile_definitions(QUELOR_SANITIZE_THREAD=1)
  endif()
endfunction()

# The text a test's property file adds to set_tests_properties() in a sanitizer build: the runtime
# options and the suppression files of tests/sanitizers/. Empty in other builds.
function(quelor_sanitizer_environment out)
  set(text "")
  if(QUELOR_SANITIZE)
    set(supp ${CMAKE_SOURCE_DIR}/tests/sanitizers)
    set(env
      "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=0"
      "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:suppressions=${supp}/ubsan.supp"
      "TSAN_OPTIONS=suppressions=${supp}/tsan.supp:second_deadlock_stack=1:history_size=4")
    set(text " ENVIRONMENT \"${env}\"")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
