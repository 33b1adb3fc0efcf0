# lorvandine_export_headers(<target> <folder> [PRIVATE])
# Makes the headers of the source folder <folder> includable as "<folder>/X.h" for <target> and,
# unless PRIVATE, for everything that links it, and nothing else of the source tree: the
# include path is a folder of the build tree that holds one link, <folder>, to the sources.
# So a library that includes a header of a library it does not link fails to compile.
# A new library calls it once: lorvandine_export_headers(lorvandine_document document)
function(lorvandine_export_headers target folder)
    cmake_parse_arguments(ARG "PRIVATE" "" "" ${ARGN})
    set(root ${PROJECT_BINARY_DIR}/include/${folder})
    if(NOT EXISTS ${root}/${folder})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    elseif(ARG_PRIVATE)
        target_include_directories(${target} PRIVATE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
