# mendrix for Linux: the engine over the win32/ layer, which serves a machine image, and the
# terminal dialog back-end; with the image builder, the sample machines and the tests.
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HIVEX REQUIRED IMPORTED_TARGET hivex)

file(GLOB WIN32_LAYER_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/win32/*/*.cpp)
add_library(win32layer STATIC ${WIN32_LAYER_SOURCES})
target_include_directories(win32layer
  PUBLIC ${PROJECT_SOURCE_DIR}/win32/include
  PRIVATE ${PROJECT_SOURCE_DIR}/win32)
target_link_libraries(win32layer PUBLIC nlohmann_json::nlohmann_json PkgConfig::HIVEX)
target_compile_options(win32layer PRIVATE -Wall -Wextra)

file(GLOB TERMINAL_FRAMEWORK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/framework/terminal/*.cpp)
add_library(engine STATIC
  ${ENGINE_SOURCES}
  ${TERMINAL_FRAMEWORK_SOURCES}
  ${PROJECT_SOURCE_DIR}/resources/TerminalDialogs.cpp)
target_include_directories(engine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(engine PUBLIC win32layer)
target_compile_options(engine PRIVATE -Wall -Wextra)

add_executable(mendrix ${PROJECT_SOURCE_DIR}/entry/LinuxMain.cpp)
target_link_libraries(mendrix PRIVATE engine)

file(GLOB MKMACHINE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tools/mkmachine/*.cpp ${PROJECT_SOURCE_DIR}/tools/regfile/*.cpp)
if(MKMACHINE_SOURCES)
  add_executable(mkmachine ${MKMACHINE_SOURCES})
  target_include_directories(mkmachine PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/win32)
  target_link_libraries(mkmachine PRIVATE engine)
endif()

enable_testing()
add_subdirectory(tests)
