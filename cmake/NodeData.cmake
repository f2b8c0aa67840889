# The data folder nodedata/ beside the programs (build/bin/nodedata), so a build tree
# runs as it is: the application folder is the folder of the running program. A file
# that changes is copied again; the folder is listed again at every build, so a new
# file is copied too.
file(GLOB_RECURSE GLIMRA_NODEDATA_FILES CONFIGURE_DEPENDS
     RELATIVE ${PROJECT_SOURCE_DIR}/nodedata ${PROJECT_SOURCE_DIR}/nodedata/*)
set(GLIMRA_NODEDATA_COPIES)
foreach(file IN LISTS GLIMRA_NODEDATA_FILES)
  set(from ${PROJECT_SOURCE_DIR}/nodedata/${file})
  set(to ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/nodedata/${file})
  add_custom_command(OUTPUT ${to}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${from} ${to}
                     DEPENDS ${from}
                     COMMENT "Copying nodedata/${file}")
  list(APPEND GLIMRA_NODEDATA_COPIES ${to})
endforeach()
add_custom_target(glimra_nodedata ALL DEPENDS ${GLIMRA_NODEDATA_COPIES})
