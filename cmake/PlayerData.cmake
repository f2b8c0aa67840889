# The player's scenes/ and playlists/ beside the programs (build/bin/...), as
# NodeData.cmake does for nodedata/, so a build tree shows the default playlist.
set(GLIMRA_PLAYERDATA_COPIES)
foreach(folder scenes playlists)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS
       RELATIVE ${PROJECT_SOURCE_DIR}/${folder} ${PROJECT_SOURCE_DIR}/${folder}/*)
  foreach(file IN LISTS files)
    set(from ${PROJECT_SOURCE_DIR}/${folder}/${file})
    set(to ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}/${file})
    add_custom_command(OUTPUT ${to}
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${from} ${to}
                       DEPENDS ${from}
                       COMMENT "Copying ${folder}/${file}")
    list(APPEND GLIMRA_PLAYERDATA_COPIES ${to})
  endforeach()
endforeach()
add_custom_target(glimra_playerdata ALL DEPENDS ${GLIMRA_PLAYERDATA_COPIES})
if(TARGET Glimra)
  add_dependencies(Glimra glimra_playerdata glimra_nodedata glimra_appdata)
endif()
