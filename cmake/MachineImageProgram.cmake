# mendrix for Linux: the engine over the win32/ layer, which serves a machine image, and the
# terminal dialog back-end; with the image builder, the sample machines and the tests.
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HIVEX REQUIRED IMPORTED_TARGET hivex)

file(GLOB WIN32_LAYER_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/win32/*/*.cpp)
# Functions that the engine finds only by name (GetProcAddress) register themselves, and nothing
# else refers to them: every program links the whole layer, so that every registration reaches it.
add_library(win32layer STATIC ${WIN32_LAYER_SOURCES})
target_include_directories(win32layer
  PUBLIC ${PROJECT_SOURCE_DIR}/win32/include
  PRIVATE ${PROJECT_SOURCE_DIR}/win32)
# hivex by its plain name, so that the static programs (below) take it from its archive.
target_include_directories(win32layer PUBLIC ${HIVEX_INCLUDE_DIRS})
target_link_libraries(win32layer PUBLIC nlohmann_json::nlohmann_json ${HIVEX_LDFLAGS})
target_compile_options(win32layer PRIVATE -Wall -Wextra)

file(GLOB TERMINAL_FRAMEWORK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/framework/terminal/*.cpp)
add_library(engine STATIC
  ${ENGINE_SOURCES}
  ${TERMINAL_FRAMEWORK_SOURCES}
  ${PROJECT_SOURCE_DIR}/resources/TerminalDialogs.cpp)
target_include_directories(engine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(engine PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,win32layer>")
target_compile_options(engine PRIVATE -Wall -Wextra)

# The command-line conventions of the three programs.
add_library(programarguments STATIC ${PROJECT_SOURCE_DIR}/tools/arguments/ProgramArguments.cpp)
target_include_directories(programarguments PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(programarguments PRIVATE -Wall -Wextra)

# A program as it ships for machines that have nothing installed, in static/: the same sources and
# libraries linked statically (the C and C++ runtimes and hivex included), and stripped.
function(mendrix_static_program name)
  get_target_property(sources ${name} SOURCES)
  get_target_property(libraries ${name} LINK_LIBRARIES)
  add_executable(${name}-static ${sources})
  target_link_libraries(${name}-static PRIVATE ${libraries})
  target_link_options(${name}-static PRIVATE -static -s)
  set_target_properties(${name}-static PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/static)
endfunction()

# What the Linux entry point does for a Windows drive mounted on this host, apart for the tests.
add_library(offlinerun STATIC ${PROJECT_SOURCE_DIR}/entry/OfflineRun.cpp ${PROJECT_SOURCE_DIR}/entry/HiveLogNotice.cpp
            ${PROJECT_SOURCE_DIR}/entry/ShortfallMessages.cpp)
target_link_libraries(offlinerun PUBLIC engine)
target_compile_options(offlinerun PRIVATE -Wall -Wextra)

add_executable(mendrix ${PROJECT_SOURCE_DIR}/entry/LinuxMain.cpp ${PROJECT_SOURCE_DIR}/entry/WindowsSwitches.cpp)
target_link_libraries(mendrix PRIVATE offlinerun programarguments)
mendrix_static_program(mendrix)

# The machine-image builder, as a library for the tests and as the mkmachine tool.
file(GLOB IMAGE_BUILDER_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tools/mkmachine/*.cpp ${PROJECT_SOURCE_DIR}/tools/regfile/*.cpp)
list(REMOVE_ITEM IMAGE_BUILDER_SOURCES ${PROJECT_SOURCE_DIR}/tools/mkmachine/Main.cpp)
add_library(imagebuilder STATIC ${IMAGE_BUILDER_SOURCES})
target_include_directories(imagebuilder PUBLIC ${PROJECT_SOURCE_DIR}/win32 ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(imagebuilder PUBLIC engine)
target_compile_options(imagebuilder PRIVATE -Wall -Wextra)

add_executable(mkmachine ${PROJECT_SOURCE_DIR}/tools/mkmachine/Main.cpp)
target_link_libraries(mkmachine PRIVATE imagebuilder programarguments)

# mendrix-reports, the table of the reports that many machines wrote into one folder.
add_library(reportfolder STATIC ${PROJECT_SOURCE_DIR}/tools/reports/ReportFolder.cpp)
target_include_directories(reportfolder PUBLIC ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(reportfolder PUBLIC nlohmann_json::nlohmann_json)
target_compile_options(reportfolder PRIVATE -Wall -Wextra)
add_executable(mendrix-reports ${PROJECT_SOURCE_DIR}/tools/reports/Main.cpp)
target_link_libraries(mendrix-reports PRIVATE reportfolder programarguments)
mendrix_static_program(mendrix-reports)

# The sample machines, built into build/linux/samples/NAME.
set(SAMPLE_IMAGES "")
foreach(sample infected-xp clean-xp infected-98 infected-2000 infected-xp-service infected-xp-phases)
  file(GLOB_RECURSE sample_inputs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/samples/${sample}/* ${PROJECT_SOURCE_DIR}/samples/xp-base/*
    ${PROJECT_SOURCE_DIR}/samples/infected-xp/*)
  set(image ${CMAKE_BINARY_DIR}/samples/${sample})
  add_custom_command(
    OUTPUT ${image}/machine.json
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${image}
    COMMAND mkmachine ${PROJECT_SOURCE_DIR}/samples/${sample} ${image}
    DEPENDS mkmachine ${sample_inputs}
    COMMENT "Building the sample machine ${sample}")
  list(APPEND SAMPLE_IMAGES ${image}/machine.json)
endforeach()
add_custom_target(sample_images ALL DEPENDS ${SAMPLE_IMAGES})

if(MENDRIX_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
