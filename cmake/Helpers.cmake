# tunelark_add_test(NAME name SOURCES ... LIBS ... [ENV VAR=value ...] [OWN_MAIN])
# One GoogleTest binary per subsystem; every test is registered with CTest.
function(tunelark_add_test)
    cmake_parse_arguments(T "OWN_MAIN" "NAME" "SOURCES;LIBS;ENV" ${ARGN})
    if(TUNELARK_SKIP_INCOMPLETE_TESTS)
        foreach(_src ${T_SOURCES})
            if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_src})
                message(WARNING "${T_NAME}: ${_src} is missing, test binary left out")
                return()
            endif()
        endforeach()
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock tunelark_warnings)
    if(NOT T_OWN_MAIN)
        # Binaries that use the platform get its services (downloads, the desktop opener)
        # installed by their main; core-only binaries stay free of the platform.
        if(tunelark_platform IN_LIST T_LIBS)
            target_link_libraries(${T_NAME} PRIVATE tunelark_platform_test_main)
        else()
            target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
        endif()
    endif()
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${T_NAME} PRIVATE
        TUNELARK_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
        TUNELARK_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;${T_ENV}")
endfunction()

# tunelark_add_bench(NAME name SOURCES ... LIBS ...)
function(tunelark_add_bench)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark tunelark_warnings)
    target_compile_definitions(${B_NAME} PRIVATE TUNELARK_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt.
macro(tunelark_add_subfolders)
    file(GLOB _tl_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _tl_children)
    foreach(_tl_child ${_tl_children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_tl_child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_tl_child}/CMakeLists.txt)
            add_subdirectory(${_tl_child})
        endif()
    endforeach()
endmacro()

# tunelark_add_folder_test(LIBS ... [ENV ...] [OWN_MAIN])
# The test binary of one tests/<folder>: tunelark_<folder>_tests from every *.cpp beside it.
function(tunelark_add_folder_test)
    cmake_parse_arguments(F "OWN_MAIN" "" "LIBS;ENV" ${ARGN})
    get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(_main)
    if(F_OWN_MAIN)
        set(_main OWN_MAIN)
    endif()
    tunelark_add_test(NAME tunelark_${_folder}_tests ${_main} SOURCES ${_sources} LIBS ${F_LIBS}
        ENV ${F_ENV})
    target_compile_definitions(tunelark_${_folder}_tests PRIVATE
        TUNELARK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
