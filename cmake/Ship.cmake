# The steps that turn a linked executable into the file we ship: unused sections dropped at link
# time, symbols moved to <file>.debug beside it in the size build, and an Authenticode signature when
# the build settings name a certificate.
set(GLOWDEX_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file holding the code-signing certificate and its key (empty: not signed)")
set(GLOWDEX_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File whose first line is the password of GLOWDEX_SIGN_PKCS12")
set(GLOWDEX_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server the signature is stamped by (empty: no timestamp)")

if(GLOWDEX_SIGN_PKCS12 OR GLOWDEX_SIGN_PASSWORD_FILE)
    if(NOT EXISTS "${GLOWDEX_SIGN_PKCS12}" OR NOT EXISTS "${GLOWDEX_SIGN_PASSWORD_FILE}")
        message(FATAL_ERROR "Signing needs both GLOWDEX_SIGN_PKCS12 and GLOWDEX_SIGN_PASSWORD_FILE to name existing files")
    endif()
    find_program(GLOWDEX_OSSLSIGNCODE osslsigncode REQUIRED)
    set(GLOWDEX_SIGNING ON)
else()
    set(GLOWDEX_SIGNING OFF)
    # Said once per configure, on the console even when scripts/build.sh hides cmake's output, and
    # only for the build we ship.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
        message(NOTICE "No code-signing certificate set (GLOWDEX_SIGN_PKCS12, GLOWDEX_SIGN_PASSWORD_FILE): "
                       "glowdex-setup.exe is not signed")
    endif()
endif()

# Rewritten only when a setting changes; the installer is linked (and so stripped and signed) again
# when it or the certificate file changes, not only when its code does.
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/signing-settings.txt"
     CONTENT "${GLOWDEX_SIGN_PKCS12}\n${GLOWDEX_SIGN_PASSWORD_FILE}\n${GLOWDEX_SIGN_TIMESTAMP_URL}\n")

# The linker's own default script, with one change for the size build: the default keeps every
# unwind table (.eh_frame), and through them every function they describe, even one nothing calls,
# along with the C library's and the C++ library's parts that only such a function needed. The
# shipped programs throw and catch nothing, so their unwind tables go when nothing refers to them.
if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
    execute_process(COMMAND "${CMAKE_LINKER}" --verbose OUTPUT_VARIABLE linker_help RESULT_VARIABLE failed)
    # Between two lines of "=" signs; "KEEP(*(.eh_frame*))" in the i686 script, "KEEP (*(.eh_frame*))"
    # in the x86_64 one.
    set(keep_unwind_tables "KEEP *\\(\\*\\(\\.eh_frame\\*\\)\\)")
    set(linker_script "")
    if(NOT failed AND linker_help MATCHES "\n=+\n(.*SECTIONS.*)\n=+")
        set(linker_script "${CMAKE_MATCH_1}")
    endif()
    if(NOT linker_script MATCHES "${keep_unwind_tables}")
        message(FATAL_ERROR "${CMAKE_LINKER} --verbose gave no default script that keeps .eh_frame")
    endif()
    string(REGEX REPLACE "${keep_unwind_tables}" "*(.eh_frame*)" linker_script "${linker_script}")
    # A section takes at least one 512-byte block of the file: what is left of the unwind tables
    # (the start-up code's few bytes) goes with the other read-only data, and the C runtime's table
    # of initialisers with the other writable data, so neither takes a block of its own. The script
    # keeps the symbols that mark their bounds.
    set(eh_frame_section "\n  \\.eh_frame BLOCK\\(__section_alignment__\\) :\n  {\n    \\*\\(\\.eh_frame\\*\\)\n  }")
    set(crt_section "\n  \\.CRT BLOCK\\(__section_alignment__\\) :\n  {\n(    ___crt_xc_start__[^}]*)  }")
    set(rdata_end "\n(    __rt_psrelocs_start = \\.;)")
    set(data_end "\n(    __data_end__ = \\. ;)")
    foreach(part eh_frame_section crt_section rdata_end data_end)
        if(NOT linker_script MATCHES "${${part}}")
            message(FATAL_ERROR "${CMAKE_LINKER} --verbose gave a default script of another shape (${part})")
        endif()
    endforeach()
    string(REGEX MATCH "${crt_section}" crt_contents "${linker_script}")
    set(crt_contents "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "${eh_frame_section}" "" linker_script "${linker_script}")
    string(REGEX REPLACE "${crt_section}" "" linker_script "${linker_script}")
    string(REGEX REPLACE "${rdata_end}" "\n    *(.eh_frame*)\n    . = ALIGN(4);\n\\1" linker_script "${linker_script}")
    # .CRT$XD* (the thread-local initialisers' bounds) has no line in the default script: the linker
    # put it at the end of .CRT by its name.
    string(REPLACE "\n    __data_end__ = . ;"
                   "\n    . = ALIGN(4);\n${crt_contents}    KEEP (*(SORT(.CRT$XD*)))\n    __data_end__ = . ;"
                   linker_script "${linker_script}")
    set(GLOWDEX_SHIP_LINKER_SCRIPT "${CMAKE_BINARY_DIR}/ship.ld")
    file(CONFIGURE OUTPUT "${GLOWDEX_SHIP_LINKER_SCRIPT}" CONTENT "${linker_script}\n" @ONLY)
endif()

# The exploit mitigations the headers declare (tests/ship/pe_hardening.py checks them; docs/building.md
# says which ones GCC cannot give): address space layout randomisation with the relocations kept,
# data execution prevention, terminal-server awareness (no per-session compatibility shims), the
# 64-bit build's high-entropy addresses, and for the 32-bit build the statement that no structured
# exception handler lives in the image (GCC's code registers none, and GNU ld writes no SafeSEH
# table, so nothing else tells Windows which handlers are genuine).
set(GLOWDEX_SHIP_HARDENING -Wl,--dynamicbase -Wl,--enable-reloc-section -Wl,--nxcompat -Wl,--tsaware)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    list(APPEND GLOWDEX_SHIP_HARDENING -Wl,--high-entropy-va)
else()
    list(APPEND GLOWDEX_SHIP_HARDENING -Wl,--no-seh)
endif()

function(glowdex_ship target)
    # One partition: with the C++ library's strings instantiated in our own files (cmake/ImplicitTemplates.h),
    # GCC 12's link-time optimiser fails with an internal error when it splits the program in two.
    target_link_options(${target} PRIVATE -Wl,--gc-sections
                        $<$<CONFIG:MinSizeRel>:-flto -fuse-linker-plugin -flto-partition=none -Os>
                        ${GLOWDEX_SHIP_HARDENING})
    if(GLOWDEX_SHIP_LINKER_SCRIPT)
        target_link_options(${target} PRIVATE "-Wl,-T,${GLOWDEX_SHIP_LINKER_SCRIPT}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${GLOWDEX_SHIP_LINKER_SCRIPT}")
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CMAKE_BINARY_DIR}/signing-settings.txt")
    if(GLOWDEX_SIGNING)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${GLOWDEX_SIGN_PKCS12}")
    endif()
    if(CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
        # The debug link names the symbol file, so a debugger beside it finds it; signing comes last,
        # since any later change to the file would break the signature.
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${target}>" "$<TARGET_FILE:${target}>.debug"
            COMMAND "${CMAKE_OBJCOPY}" --strip-all "--add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug"
                    "$<TARGET_FILE_NAME:${target}>"
            WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
            VERBATIM)
    endif()
    if(GLOWDEX_SIGNING)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_SOURCE_DIR}/scripts/sign.sh" "$<TARGET_FILE:${target}>" "${GLOWDEX_SIGN_PKCS12}"
                    "${GLOWDEX_SIGN_PASSWORD_FILE}" "${GLOWDEX_SIGN_TIMESTAMP_URL}"
            VERBATIM)
    endif()
endfunction()
