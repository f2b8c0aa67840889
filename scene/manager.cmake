# The scene manager: composite scenes, playlists in play, drawing and the XML commands.
target_sources(glimra_scene PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/glimra.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glimracommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glimradraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glimraload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glimraproject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenelayered.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenetransition.cpp)
# The shell's sound analyser and frame limiter where the build has them; the fuzzers'
# clang build has neither.
if(TARGET glimra_sound AND NOT GLIMRA_FUZZ)
  target_sources(glimra_scene PRIVATE ${CMAKE_CURRENT_LIST_DIR}/glimrahost.cpp)
  target_link_libraries(glimra_scene PUBLIC glimra_sound)
else()
  target_sources(glimra_scene PRIVATE ${CMAKE_CURRENT_LIST_DIR}/glimranohost.cpp)
endif()
# The composition node types belong to every build of the scene manager (the node
# registry names them), the commands' fuzzer too.
target_link_libraries(glimra_scene PUBLIC glimra_nodes_composition)
if(GLIMRA_FUZZ)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/fuzzcommands ${CMAKE_CURRENT_BINARY_DIR}/fuzzcommands)
endif()
