# whisper.cpp comes from scripts/fetch-whisper.sh and is built here as a static,
# CPU-only subproject; none of its examples, tests or server are built.
set(QUILLVOICE_WHISPER_DIR ${PROJECT_SOURCE_DIR}/third_party/whisper.cpp)
if(NOT EXISTS ${QUILLVOICE_WHISPER_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "whisper.cpp source missing: run scripts/setup.sh first")
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_CUDA OFF CACHE BOOL "" FORCE)
set(GGML_VULKAN OFF CACHE BOOL "" FORCE)
set(GGML_METAL OFF CACHE BOOL "" FORCE)
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
# Static archives end up inside the relocatable core library targets.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_subdirectory(${QUILLVOICE_WHISPER_DIR} ${PROJECT_BINARY_DIR}/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)
