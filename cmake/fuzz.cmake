# libFuzzer targets (SAVOLI_FUZZ, clang only). The libraries a target reaches
# are instrumented too, so that the fuzzer's coverage sees inside them.
if(SAVOLI_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "SAVOLI_FUZZ needs clang (CC=clang CXX=clang++)")
endif()

function(savoli_fuzz_instrument)
  foreach(library ${ARGN})
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(${library} INTERFACE -fsanitize=address,undefined)
  endforeach()
endfunction()

# savoli_fuzz_target(<name> <source> <libraries>...): built into <build>/fuzz.
function(savoli_fuzz_target name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN} savoli_flags)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/fuzz)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
endfunction()
