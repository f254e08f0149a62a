# The fuzz targets (libFuzzer with AddressSanitizer, built with clang): the hosts cleaner, the
# file-protection patch search, the executable-header reader, the native process snapshot walk and
# the hive files of a machine image (checked, then opened, read and written through hivex), each
# run by CTest for a fixed number of inputs.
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

# Hives are at least two pages long: the run starts from a small valid hive, and what it finds is
# kept in the build folder, never beside the seed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HIVEX REQUIRED IMPORTED_TARGET hivex)
file(GLOB HIVE_SOURCES ${PROJECT_SOURCE_DIR}/win32/hive/*.cpp)
add_library(fuzzed_hive STATIC ${HIVE_SOURCES})
target_include_directories(fuzzed_hive PUBLIC ${PROJECT_SOURCE_DIR}/win32)
target_compile_options(fuzzed_hive PUBLIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g -O1)
target_link_libraries(fuzzed_hive PUBLIC PkgConfig::HIVEX)
add_executable(HiveFileFuzz ${PROJECT_SOURCE_DIR}/tests/fuzz/HiveFileFuzz.cpp)
target_compile_options(HiveFileFuzz PRIVATE ${FUZZ_FLAGS})
target_link_options(HiveFileFuzz PRIVATE ${FUZZ_FLAGS})
target_link_libraries(HiveFileFuzz PRIVATE fuzzed_hive)
set(HIVE_RUNS 20000 CACHE STRING "hive files the hive fuzz target tries in the tests")
set(HIVE_CORPUS ${CMAKE_BINARY_DIR}/hive-corpus)
file(MAKE_DIRECTORY ${HIVE_CORPUS})
add_test(NAME fuzz.HiveFileFuzz
         COMMAND HiveFileFuzz -runs=${HIVE_RUNS} -seed=1 -max_len=16384 ${HIVE_CORPUS}
                 ${PROJECT_SOURCE_DIR}/tests/fuzz/hive-seeds)
