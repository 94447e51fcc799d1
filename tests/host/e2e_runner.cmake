# The end-to-end runner tavro-e2e (tavro_e2e.cpp): the test host and its phrase player without outside
# libraries, so that it builds with mingw-w64 too. It links the engine library for the OS layer and the
# name hash only; the module under test is loaded from its file.
add_executable(tavro-e2e
  ${CMAKE_CURRENT_LIST_DIR}/tavro_e2e.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phrase_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin_host.cpp)
target_include_directories(tavro-e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tavro-e2e PRIVATE tavro_engine)
target_compile_options(tavro-e2e PRIVATE ${TAVRO_WARNINGS})
add_dependencies(tavro-e2e kutrem_tavro)

if(NOT WIN32 AND TAVRO_BUILD_TESTS)
  # On Linux: every check but the comparison with another system's render.
  add_test(NAME e2e.runner
    COMMAND tavro-e2e --module $<TARGET_FILE:kutrem_tavro> --work ${CMAKE_BINARY_DIR}/e2e-runner
            --midi ${PROJECT_SOURCE_DIR}/tests/data/demo.mid
            --patch "${PROJECT_SOURCE_DIR}/data/patches/Tavro/Rompler/Rompler Keys and Flute.tvp"
            --heavy-patch ${PROJECT_SOURCE_DIR}/tests/data/perf/worst_case.tvp)
  set_tests_properties(e2e.runner PROPERTIES TIMEOUT 120)
endif()

if(WIN32)
  # The view kit's Windows back-end in a real window, and the module's editor when it has one (run under
  # wine with Xvfb by scripts/test-wine.sh).
  add_executable(tavro-kit-window ${CMAKE_CURRENT_LIST_DIR}/kit_window_check.cpp ${CMAKE_CURRENT_LIST_DIR}/plugin_host.cpp)
  target_include_directories(tavro-kit-window PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tavro-kit-window PRIVATE tavro_engine)
  target_compile_options(tavro-kit-window PRIVATE ${TAVRO_WARNINGS})
endif()
