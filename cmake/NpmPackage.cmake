# korvila_npm_package(<name> <version> <out-var>): installs one pinned npm package into the
# build tree at configure time (once) and sets <out-var> to its folder. The npm registry is the
# only place some assets come from; nothing fetched is committed.
function(korvila_npm_package name version out_var)
    string(REPLACE "/" "_" safe "${name}")
    set(prefix "${CMAKE_BINARY_DIR}/npm/${safe}-${version}")
    set(dir "${prefix}/node_modules/${name}")
    if(NOT EXISTS "${dir}/package.json")
        find_program(NPM_PROGRAM npm REQUIRED)
        message(STATUS "Fetching npm package ${name}@${version}")
        file(MAKE_DIRECTORY "${prefix}")
        execute_process(
            COMMAND ${NPM_PROGRAM} install --no-save --no-audit --no-fund --ignore-scripts
                    --prefix "${prefix}" "${name}@${version}"
            RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
        if(NOT rc EQUAL 0 OR NOT EXISTS "${dir}/package.json")
            message(FATAL_ERROR "npm install ${name}@${version} failed: ${err}")
        endif()
    endif()
    set(${out_var} "${dir}" PARENT_SCOPE)
endfunction()
