# vel_test(name [LABEL l] LIBS lib... SOURCES src...): one GoogleTest program, registered
# with CTest under the label (default "unit"; whole-program tests use "program").
function(vel_test name)
  cmake_parse_arguments(VT "" "LABEL" "LIBS;SOURCES" ${ARGN})
  if(NOT VT_LABEL)
    set(VT_LABEL unit)
  endif()
  add_executable(${name} ${VT_SOURCES})
  target_link_libraries(${name} PRIVATE ${VT_LIBS} testsupport GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEL_TEST_BIN_DIR})
  target_compile_definitions(${name} PRIVATE
    VEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin" VEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VEL_TEST_BIN_DIR="${VEL_TEST_BIN_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                       PROPERTIES LABELS ${VT_LABEL})
endfunction()

# Every *Test.cpp below <dir> becomes its own test program linked with the given libraries.
function(vel_add_tests_in dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*Test.cpp)
  foreach(src ${srcs})
    get_filename_component(base ${src} NAME_WE)
    vel_test(${base} LIBS ${ARGN} SOURCES ${src})
  endforeach()
endfunction()

# vel_check_headers(target include_dir lib...): compiles every header below include_dir on its
# own (one generated source each), so that no header leans on what its includer brought in.
function(vel_check_headers target incdir)
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${incdir}/*.h)
  set(srcs)
  foreach(h ${hdrs})
    file(RELATIVE_PATH rel ${incdir} ${h})
    string(MAKE_C_IDENTIFIER ${rel} id)
    set(src ${CMAKE_CURRENT_BINARY_DIR}/headercheck/${target}/${id}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "#include \"${rel}\"\n")
    list(APPEND srcs ${src})
  endforeach()
  if(srcs)
    add_library(${target} OBJECT ${srcs})
    target_link_libraries(${target} PRIVATE ${ARGN})
  endif()
endfunction()
