# The fuzz targets (libFuzzer with AddressSanitizer, built with clang): the hosts cleaner, the
# file-protection patch search, the executable-header reader and the native process snapshot walk,
# each run by CTest for a fixed number of inputs.
set(FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -g -O1)
set(FUZZ_RUNS 200000 CACHE STRING "inputs each fuzz target tries in the tests")

add_library(fuzzed_code STATIC
  ${PROJECT_SOURCE_DIR}/hardening/HostsLineRule.cpp
  ${PROJECT_SOURCE_DIR}/hardening/HostsCopy.cpp
  ${PROJECT_SOURCE_DIR}/hardening/ExecutableAge.cpp
  ${PROJECT_SOURCE_DIR}/files/FileProtectionPatch.cpp
  ${PROJECT_SOURCE_DIR}/definition/ThreatDefinition.cpp
  ${PROJECT_SOURCE_DIR}/definition/TolvaneDefinition.cpp
  ${PROJECT_SOURCE_DIR}/definition/TolvanePatterns.cpp
  ${PROJECT_SOURCE_DIR}/processes/ModuleLists.cpp
  ${PROJECT_SOURCE_DIR}/processes/NativeProcessList.cpp
  ${PROJECT_SOURCE_DIR}/processes/NativeTable.cpp
  ${PROJECT_SOURCE_DIR}/processes/RegionList.cpp
  ${PROJECT_SOURCE_DIR}/processes/RemoteProcess.cpp
  ${PROJECT_SOURCE_DIR}/processes/SnapshotData.cpp
  ${PROJECT_SOURCE_DIR}/processes/Termination.cpp
  ${PROJECT_SOURCE_DIR}/processes/ThreadBlockAddress.cpp
  ${PROJECT_SOURCE_DIR}/processes/ThreadLists.cpp
  ${PROJECT_SOURCE_DIR}/processes/ThreadStart.cpp)
target_include_directories(fuzzed_code PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/win32/include)
target_compile_options(fuzzed_code PUBLIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g -O1)

enable_testing()
foreach(target HostsCopyFuzz FileProtectionPatchFuzz ExecutableAgeFuzz ProcessSnapshotFuzz)
  add_executable(${target} ${PROJECT_SOURCE_DIR}/tests/fuzz/${target}.cpp)
  target_compile_options(${target} PRIVATE ${FUZZ_FLAGS})
  target_link_options(${target} PRIVATE ${FUZZ_FLAGS})
  target_link_libraries(${target} PRIVATE fuzzed_code)
  add_test(NAME fuzz.${target} COMMAND ${target} -runs=${FUZZ_RUNS} -seed=1 -max_len=4096)
endforeach()
