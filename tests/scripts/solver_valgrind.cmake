# Runs thermal_solver under valgrind memcheck on a transient case of three
# steps with fixed temperatures and a heat flux, in a fresh directory WORK.
# Fails on any memcheck error, a definite or indirect leak, a non-zero exit
# status or a missing "iterations: " line.
if(NOT EXISTS "${VALGRIND}")
  message(FATAL_ERROR "valgrind not found")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/model.txt
  "time = true\n"
  "dt = 0.05\n"
  "steps = 3\n"
  "dirichletGrps = 1 2\n"
  "dirichletVals = 0 1\n"
  "heatFluxGrps = 3\n"
  "heatFluxVals = 2\n")
execute_process(
  COMMAND ${VALGRIND} --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect
          --track-origins=yes ${SOLVER} ${MESH}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "valgrind run ended with status ${status}\n${err}")
endif()
if(NOT out MATCHES "\niterations: [0-9]+\n$")
  message(FATAL_ERROR "no iterations line at the end of the output:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
