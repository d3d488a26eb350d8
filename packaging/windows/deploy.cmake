# The deployment step on Windows: gathers korvila.exe with everything it needs to run on a
# machine without Qt or vcpkg into one folder, then (when makensis is found) compiles the
# installer over that folder.
#
#   cmake --build --preset msvc-release
#   cmake -DKORVILA_BUILD_DIR=build/msvc-release -P packaging/windows/deploy.cmake
#
# Optional: -DKORVILA_DEPLOY_DIR=<folder> (default <build>/deploy), -DKORVILA_VERSION=1.0.0.
# The DLLs of the vcpkg libraries are already beside korvila.exe (VCPKG_APPLOCAL_DEPS);
# windeployqt adds Qt's plugins (platform, styles, image formats, SVG icons, print support).
# The Visual C++ runtime is copied beside the program instead of running its redistributable,
# which needs administrator rights that a per-user installation does not ask for.
cmake_minimum_required(VERSION 3.25)

if(NOT KORVILA_BUILD_DIR)
    message(FATAL_ERROR "pass -DKORVILA_BUILD_DIR=<the build folder of a msvc preset>")
endif()
get_filename_component(build "${KORVILA_BUILD_DIR}" ABSOLUTE)
if(NOT KORVILA_DEPLOY_DIR)
    set(KORVILA_DEPLOY_DIR "${build}/deploy")
endif()
if(NOT KORVILA_VERSION)
    set(KORVILA_VERSION "1.0.0")
endif()
get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
set(exe "${build}/src/app/korvila.exe")
if(NOT EXISTS "${exe}")
    message(FATAL_ERROR "${exe} is missing: build the preset first")
endif()

file(REMOVE_RECURSE "${KORVILA_DEPLOY_DIR}")
file(MAKE_DIRECTORY "${KORVILA_DEPLOY_DIR}")
file(GLOB dlls "${build}/src/app/*.dll")
file(COPY "${exe}" ${dlls} DESTINATION "${KORVILA_DEPLOY_DIR}")

find_program(WINDEPLOYQT windeployqt
    HINTS "${build}/vcpkg_installed/x64-windows/tools/Qt6/bin" REQUIRED)
execute_process(
    COMMAND "${WINDEPLOYQT}" --release --no-translations --no-compiler-runtime --no-opengl-sw
            --no-system-d3d-compiler "${KORVILA_DEPLOY_DIR}/korvila.exe"
    COMMAND_ERROR_IS_FATAL ANY)

if(DEFINED ENV{VCToolsRedistDir})
    file(GLOB crt "$ENV{VCToolsRedistDir}/x64/Microsoft.VC*.CRT/*.dll")
    file(COPY ${crt} DESTINATION "${KORVILA_DEPLOY_DIR}")
else()
    message(WARNING "VCToolsRedistDir is not set (not a Developer PowerShell): the Visual C++ runtime was not copied")
endif()

set(programFilesX86 "ProgramFiles(x86)")
find_program(MAKENSIS makensis HINTS "$ENV{${programFilesX86}}/NSIS" "$ENV{ProgramFiles}/NSIS")
if(MAKENSIS)
    file(TO_NATIVE_PATH "${KORVILA_DEPLOY_DIR}" payload)
    execute_process(
        COMMAND "${MAKENSIS}" -V2 -WX "-DPAYLOAD_DIR=${payload}" "-DVERSION=${KORVILA_VERSION}"
                "-DOUTFILE=${build}/Korvila-${KORVILA_VERSION}-setup.exe" "${here}/korvila.nsi"
        COMMAND_ERROR_IS_FATAL ANY)
    message(STATUS "installer: ${build}/Korvila-${KORVILA_VERSION}-setup.exe")
else()
    message(STATUS "makensis not found: deployed into ${KORVILA_DEPLOY_DIR}, no installer made")
endif()
