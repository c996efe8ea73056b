# Helpers shared by every module, test and benchmark target.

# Warnings and definitions that every target of ours gets.
function(zorvik_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Qt's own headers trip this one under clang.
    target_compile_options(${target} PRIVATE -Wno-inconsistent-missing-override)
  endif()
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_FOREACH)
endfunction()

# zorvik_module(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per folder under Sources/; headers are included as <Module/Header.h>.
function(zorvik_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  zorvik_target_defaults(${name})
endfunction()

# zorvik_test(NAME SOURCES ... LIBS ... [SESSION] [CAMERA] [TIMEOUT seconds])
# A QtTest executable registered with CTest. SESSION tests run inside a private headless desktop session
# (X server, session bus with accessibility, audio server); CAMERA tests run in one that also has a virtual
# camera (PipeWire with a test-pattern video source). The others run bare. Every test gets a home folder of its
# own so that settings and data files never touch the user's.
function(zorvik_test name)
  cmake_parse_arguments(ARG "SESSION;CAMERA" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
  zorvik_target_defaults(${name})
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  if(ARG_SESSION OR ARG_CAMERA)
    set(session_options --isolated-home ${home})
    if(ARG_CAMERA)
      list(APPEND session_options --camera)
    endif()
    add_test(NAME ${name}
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/headless-session ${session_options} -- $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS session)
  else()
    add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS unit
      ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# zorvik_bench(NAME SOURCES ... LIBS ...): built with the project, run only through `./dev bench NAME`.
function(zorvik_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  set_target_properties(bench_${name} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS})
  zorvik_target_defaults(bench_${name})
endfunction()

# zorvik_fuzz(NAME SOURCES ... LIBS ...): a libFuzzer target, built only with ZORVIK_FUZZ (the asan preset).
function(zorvik_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZORVIK_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${ARG_SOURCES})
  set_target_properties(fuzz_${name} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  zorvik_target_defaults(fuzz_${name})
endfunction()
