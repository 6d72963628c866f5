# Import libraries that load their DLL on the first call into it instead of when the process
# starts: the installer's first window then waits only for the DLLs it needs itself. Each is made
# from the toolchain's own import library with dlltool; the DLL is loaded by MinGW's delay-load
# helper through the hook in platform/SystemLibrary_win.cpp, from the system folder only.
# dlltool's x86_64 thunk (binutils 2.40) keeps the four integer argument registers across the load,
# not xmm0 to xmm3: a function taking a float or double among its first four arguments must not be
# called through it. None of shell32's, ole32's, oleaut32's, wininet's or bcrypt's that we call does.
#   glowdex_delay_import(<name> [KNOWN]) defines the imported target <name> for <name>.dll. KNOWN: the
#   DLL is a KnownDLL on every Windows we run on, which a program may import at load time (below).
function(glowdex_delay_import name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "KNOWN" "" "")
    set(folder "${CMAKE_BINARY_DIR}/delay-import")
    set(def "${folder}/${name}.def")
    set(library "${folder}/lib${name}_delay.a")
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=lib${name}.a
                    OUTPUT_VARIABLE import_library OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND "${CMAKE_NM}" -g "${import_library}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed
                    ERROR_QUIET)
    # Every function the import library has a thunk for ("T"); data exports are left out. The i686
    # names carry C's leading underscore, which the .def file does not.
    string(REGEX MATCHALL "[0-9a-f]+ T [^\n]+" thunks "${symbols}")
    if(failed OR NOT thunks)
        message(FATAL_ERROR "No functions found in ${import_library} for its delay-load import library")
    endif()
    set(text "LIBRARY ${name}.dll\nEXPORTS\n")
    foreach(thunk IN LISTS thunks)
        string(REGEX REPLACE "^[0-9a-f]+ T " "" function "${thunk}")
        if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
            string(REGEX REPLACE "^_" "" function "${function}")
        endif()
        string(APPEND text "${function}\n")
    endforeach()
    # Rewritten only when it changes, so the library is made again only then.
    set(old_text "")
    if(EXISTS "${def}")
        file(READ "${def}" old_text)
    endif()
    if(NOT old_text STREQUAL text)
        file(WRITE "${def}" "${text}")
    endif()
    # -k: the DLL exports the i686 stdcall names without their "@<bytes>"; the symbols keep it.
    if(NOT EXISTS "${library}" OR "${def}" IS_NEWER_THAN "${library}")
        execute_process(COMMAND "${CMAKE_DLLTOOL}" -k --def "${def}" --dllname "${name}.dll"
                                --output-delaylib "${library}"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "dlltool could not make ${library}")
        endif()
    endif()
    # For a KnownDLL, a program whose property GLOWDEX_DIRECT_IMPORTS is set takes the toolchain's own
    # import library instead: one that needs the DLL at once anyway saves the delay-load helper's
    # work. Any other DLL is imported at load time by no program: the loader would search the
    # program's own folder for it before the program's first instruction.
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    if(arg_KNOWN)
        set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES
            "$<IF:$<BOOL:$<TARGET_PROPERTY:GLOWDEX_DIRECT_IMPORTS>>,${import_library},${library}>")
    else()
        set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${library}")
    endif()
endfunction()
