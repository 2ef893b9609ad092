# Runs the form generator into OUTPUT and compares what it wrote with the COMMITTED form, byte for
# byte.
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(REMOVE_RECURSE ${output_dir})
file(MAKE_DIRECTORY ${output_dir})
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} failed (${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${COMMITTED} is not what ${GENERATOR} writes (${OUTPUT}): run the generator and "
                        "commit its output with the tables")
endif()
