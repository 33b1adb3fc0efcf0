# Builds each case (<target>=<header>) of CASES in BUILD_DIR and fails unless every build fails
# because its header is not found.
foreach(entry IN LISTS CASES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 header)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REPLACE "." "\\." pattern "${header}")
    if(result EQUAL 0)
        message(FATAL_ERROR "${target}: \"${header}\" was found and compiled")
    elseif(NOT output MATCHES "${pattern}'?: (No such file or directory|file not found)"
           AND NOT output MATCHES "'${pattern}' file not found")
        message(FATAL_ERROR "${target} failed for another reason than the missing header:\n${output}")
    endif()
    message(STATUS "${target}: \"${header}\" not found, as it must be")
endforeach()
