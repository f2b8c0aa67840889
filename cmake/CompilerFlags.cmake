# Rebuilds of unchanged sources come from the compiler cache when there is one.
find_program(GLIMRA_CCACHE ccache)
if(GLIMRA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${GLIMRA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${GLIMRA_CCACHE})
endif()

# The sanitizer builds' programs and test programs are large: lld links them in about a
# third of the default linker's time, which is most of a rebuild from the cache.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld GLIMRA_HAVE_LLD)
if(GLIMRA_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Warnings on for our own code; float behaviour exactly as written (1/0 = inf is
# relied on, no contraction into fused multiply-adds that changes results).
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

if(GLIMRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(GLIMRA_FUZZ)
    # The fuzzers link only part of the engine; the vptr check would pull in the
    # type information of classes defined in the parts left out.
    add_compile_options(-fno-sanitize=vptr)
  endif()
endif()
if(GLIMRA_FUZZ)
  # The conventional mark of a fuzzing build: the few limits that only bound how long
  # legal work takes are smaller there (see CTextureBudget).
  add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
endif()
