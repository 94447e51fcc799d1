# Runs TOOL with the argument OUT (and ARTIFACTS, a folder for pictures, when given) and fails unless
# OUT then equals EXPECTED byte for byte.
execute_process(COMMAND ${TOOL} ${OUT} ${ARTIFACTS} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TOOL} failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${OUT} differs from ${EXPECTED}: run the tool to refresh the shipped file")
endif()
