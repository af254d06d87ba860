# How the project's own targets are compiled, in the spelling of the compiler
# at hand, as two interface targets that each target links PRIVATE; neither
# is installed, so nothing of it reaches a caller of the library.
#   kestrapod_compile_rules  the warnings, and C++ without exceptions or RTTI:
#                            the library, the tools and the demonstrations
#   kestrapod_test_rules     the same warnings with exceptions and RTTI kept:
#                            tests and benchmarks, since GoogleTest and the
#                            allocation counter's replacement operator new
#                            are written for them
include_guard(GLOBAL)

add_library(kestrapod_compile_rules INTERFACE)
add_library(kestrapod_test_rules INTERFACE)

if(MSVC)
  # CMake's default flags carry an exception model and RTTI; each target says
  # which it wants instead, so that no flag overrides another with a warning.
  string(REGEX REPLACE "/EH[-a-z]*|/GR-?" "" CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS}")
  target_compile_options(kestrapod_compile_rules INTERFACE /W4 $<$<COMPILE_LANGUAGE:CXX>:/EHs-c- /GR->)
  # The standard headers then leave out their throwing paths as well.
  target_compile_definitions(kestrapod_compile_rules INTERFACE $<$<COMPILE_LANGUAGE:CXX>:_HAS_EXCEPTIONS=0>)
  target_compile_options(kestrapod_test_rules INTERFACE /W4 $<$<COMPILE_LANGUAGE:CXX>:/EHsc /GR>)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(kestrapod_compile_rules INTERFACE -Wall -Wextra $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_compile_options(kestrapod_test_rules INTERFACE -Wall -Wextra)
endif()
