# The tool-update module exports its factory and nothing else, so that its copies of the static
# libraries never stand in for the program's. Usage: cmake -DNM=... -DMODULE=... -P this file
execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX REPLACE "[0-9a-f]+ [A-Za-z] " "" names "${symbols}")
string(STRIP "${names}" names)
if(NOT names STREQUAL "clipwarden_create_tool_update_v4")
    message(FATAL_ERROR "${MODULE} exports more than its factory:\n${symbols}")
endif()
