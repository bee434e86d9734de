# Memcheck of thermal_solver on a small transient case: no error, no leak.
# Not part of the sanitizer build, whose binaries valgrind cannot run. A
# missing valgrind fails the test (scripts/install-deps.sh installs it).
if(NOT THERMAL_SANITIZE)
  find_program(VALGRIND_EXE valgrind)
  add_test(NAME valgrind_thermal_solver
           COMMAND ${CMAKE_COMMAND}
                   -DVALGRIND=${VALGRIND_EXE}
                   -DSOLVER=$<TARGET_FILE:thermal_solver>
                   -DMESH=${CMAKE_CURRENT_SOURCE_DIR}/meshes/solver_square2.msh
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/valgrind_thermal_solver
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/solver_valgrind.cmake)
endif()
