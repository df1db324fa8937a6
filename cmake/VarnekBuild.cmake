# Warnings, sanitizers and the helpers every subsystem uses to declare targets.

set(VARNEK_WARNINGS -Wall -Wextra)
if(VARNEK_WERROR)
  list(APPEND VARNEK_WARNINGS -Werror)
endif()

if(VARNEK_ASAN AND VARNEK_TSAN)
  message(FATAL_ERROR "VARNEK_ASAN and VARNEK_TSAN cannot be combined")
endif()
if(VARNEK_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VARNEK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Hardening, as Debian builds its packages: a stack protector, the libc calls checked where the
# compiler can see the sizes (_FORTIFY_SOURCE, which needs the optimiser: not in Debug builds
# nor under the sanitizers, which check the same calls themselves), and the relocations made
# read-only and bound at start.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>)
if(NOT VARNEK_ASAN AND NOT VARNEK_TSAN AND NOT VARNEK_FUZZ)
  add_compile_options(
    "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)

function(varnek_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:${VARNEK_WARNINGS}>)
endfunction()

# varnek_add_test(NAME <name> SOURCES <files...> LIBS <libs...> [QT] [LABELS <labels...>] [ENV <k=v...>])
# Test programs land in build/tests (not in the host folder) and run headless.
# With QT the program's main creates a QApplication before the tests run
# (tests/support/QtTestMain.cpp) and the sources are run through moc.
function(varnek_add_test)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  varnek_warnings(${T_NAME})
  if(T_QT)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
    target_link_libraries(${T_NAME} PRIVATE varnek-test-qtmain)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;VARNEK_HOST_DIR=${VARNEK_HOST_DIR};VARNEK_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  # Sanitizer settings travel with the tests, so a plain ctest in a sanitizer build is enough.
  # Under ThreadSanitizer, accesses made inside the uninstrumented system libraries (Qt's
  # thread pool, FFmpeg's codec threads) through intercepted calls are not reported: their
  # locks are invisible to it. Our own code is instrumented and stays fully checked.
  if(VARNEK_TSAN)
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
  if(VARNEK_ASAN)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1"
                    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
                    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "${env};${T_ENV}")
endfunction()

# varnek_add_subsystems()
# Adds the subsystem folders being built (VARNEK_BUILT_SUBSYSTEMS) that the current source
# folder mirrors: the root adds the subsystems, tests/ and bench/ their tests and benchmarks.
function(varnek_add_subsystems)
  foreach(dir ${VARNEK_BUILT_SUBSYSTEMS})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# varnek_add_component(<target> SHARED|MODULE CORE <core> MAP <version script>
#                      SOURCES <entry points...> [LIBS <libs...>])
# A component: its entry points, linked against its core (a static library of everything else,
# which the tests and benchmarks link directly). Symbols are hidden but for what the version
# script exports (it also hides what the standard headers mark visible), and every symbol must
# be resolved at link time.
function(varnek_add_component target kind)
  cmake_parse_arguments(C "" "CORE;MAP" "SOURCES;LIBS" ${ARGN})
  add_library(${target} ${kind} ${C_SOURCES})
  target_link_libraries(${target} PRIVATE ${C_CORE} ${C_LIBS})
  foreach(t ${target} ${C_CORE})
    set_target_properties(${t} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                                          VISIBILITY_INLINES_HIDDEN ON)
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${C_MAP})
  target_link_options(${target} PRIVATE LINKER:--version-script=${C_MAP} LINKER:--no-undefined)
  varnek_warnings(${target})
endfunction()
