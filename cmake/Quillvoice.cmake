# Helpers shared by every target of the project.

set(QUILLVOICE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wformat=2)

# quillvoice_module(NAME SOURCES ... [LIBS ...]): one static library of the core or
# platform layer. Modules are separate targets so that each test links only what it uses.
function(quillvoice_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(quillvoice_${name} STATIC ${ARG_SOURCES})
    target_include_directories(quillvoice_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/core
        ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(quillvoice_${name} PRIVATE ${QUILLVOICE_WARNINGS})
    target_compile_definitions(quillvoice_${name} PUBLIC QT_NO_KEYWORDS_FOR_FOREACH
        QUILLVOICE_VERSION="${PROJECT_VERSION}")
    target_link_libraries(quillvoice_${name} PUBLIC ${ARG_LIBS})
endfunction()

# quillvoice_test(NAME SOURCES ... [LIBS ...] [WRAPPER script args...] [LABELS ...]
#                 [TIMEOUT seconds])
# Every test runs inside tests/testsupport/isolated.sh (a throwaway HOME and XDG folders)
# and moves into a throwaway home of its own as well (testsupport/ThrowawayHome.cpp);
# WRAPPER names further scripts under tests/testsupport that start the services the test
# needs (an X server, a sound server, a keyring) around it.
function(quillvoice_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;WRAPPER;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${QUILLVOICE_WARNINGS})
    target_link_libraries(${name} PRIVATE Qt6::Test quillvoice_testsupport
        quillvoice_throwawayhome ${ARG_LIBS})
    set(wrappers)
    foreach(w ${ARG_WRAPPER})
        if(w MATCHES "\\.sh$")
            list(APPEND wrappers ${PROJECT_SOURCE_DIR}/tests/testsupport/${w})
        else()
            list(APPEND wrappers ${w})
        endif()
    endforeach()
    add_test(NAME ${name}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/testsupport/isolated.sh ${wrappers} $<TARGET_FILE:${name}>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # Instrumented code, whisper.cpp's above all, runs several times slower.
    if(QUILLVOICE_SANITIZE OR QUILLVOICE_TSAN)
        math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
        ENVIRONMENT "QUILLVOICE_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUILLVOICE_BINARY_DIR=${PROJECT_BINARY_DIR}")
    quillvoice_fail_on_sanitizer_report(${name})
endfunction()

# In a sanitizer build a report anywhere in a test's output fails it, also one from a
# process the test started and stopped itself (our app binary, ended with SIGTERM), whose
# exit status the test may not look at.
function(quillvoice_fail_on_sanitizer_report name)
    if(QUILLVOICE_SANITIZE OR QUILLVOICE_TSAN)
        set_tests_properties(${name} PROPERTIES
            FAIL_REGULAR_EXPRESSION "SUMMARY: [A-Za-z]*Sanitizer;ERROR: [A-Za-z]*Sanitizer")
    endif()
endfunction()

# quillvoice_bench(NAME SOURCES ... [LIBS ...])
function(quillvoice_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${QUILLVOICE_WARNINGS})
    target_link_libraries(${name} PRIVATE quillvoice_benchsupport ${ARG_LIBS})
endfunction()

# Adds every listed subfolder that has a CMakeLists.txt, so layers can grow a module
# at a time.
macro(quillvoice_add_present_subdirectories)
    foreach(dir ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endmacro()
