# The scene manager, its composite scenes and its XML commands.
glimra_tests(scene/manager
  SOURCES
    manager/glimra_test.cpp
    manager/glimracommands_test.cpp)
