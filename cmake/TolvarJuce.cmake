# Makes JUCE 8 available as add_subdirectory, so juceaide builds from source.
#
# Either point TOLVAR_JUCE_DIR at an existing JUCE 8 tree, or leave it empty and
# the tree is taken from Debian's next release's `juce` source package: fetched
# with apt through a private configuration (the system's apt sources stay
# untouched), checked and patched by dpkg-source, and kept in .deps/ for reuse.
#
# JUCE's VST3 wrapper trusts what a host hands it before any of the product's
# code runs; the mends in cmake/juce-patches/ are applied, in order, on top of
# Debian's patches. A tree of the user's own is never changed: configure stops
# unless it already carries every mend.

set(TOLVAR_JUCE_DIR "" CACHE PATH "An existing JUCE 8 source tree (empty: fetch Debian's juce 8.0.6 source package)")
set(TOLVAR_JUCE_SUITE "trixie" CACHE STRING "Debian suite whose juce source package is used")
set(TOLVAR_JUCE_VERSION "8.0.6+ds-2" CACHE STRING "Version of Debian's juce source package")

function(_tolvar_fetch_juce dest)
    set(work "${CMAKE_SOURCE_DIR}/.deps/juce-fetch")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}/lists/partial" "${work}/archives/partial" "${work}/src")

    # Take the archive address and keyring from the system's own sources.
    set(uri "http://deb.debian.org/debian")
    set(keyring "/usr/share/keyrings/debian-archive-keyring.gpg")
    if(EXISTS /etc/apt/sources.list.d/debian.sources)
        file(STRINGS /etc/apt/sources.list.d/debian.sources lines)
        set(uri_pattern "^URIs: *([^ ]+)")
    elseif(EXISTS /etc/apt/sources.list)
        file(STRINGS /etc/apt/sources.list lines REGEX "^deb ")
        set(uri_pattern "^deb +\\[?[^ ]*\\]? *([a-z]+://[^ ]+)")
    endif()
    foreach(line IN LISTS lines)
        if(line MATCHES "${uri_pattern}")
            set(candidate "${CMAKE_MATCH_1}")
            if(NOT candidate MATCHES "security")
                set(uri "${candidate}")
                break()
            endif()
        endif()
    endforeach()
    # CMake clears the match of a failed MATCHES, so each test stands alone.
    foreach(line IN LISTS lines)
        if(line MATCHES "^Signed-By: *([^ ]+)")
            set(keyring "${CMAKE_MATCH_1}")
            break()
        endif()
        if(line MATCHES "signed-by=([^ ]+)\\]")
            set(keyring "${CMAKE_MATCH_1}")
            break()
        endif()
    endforeach()

    file(WRITE "${work}/sources.list" "deb-src [signed-by=${keyring}] ${uri} ${TOLVAR_JUCE_SUITE} main\n")
    set(apt_options
        -o "Dir::Etc::sourcelist=${work}/sources.list"
        -o "Dir::Etc::sourceparts=-"
        -o "Dir::State::Lists=${work}/lists"
        -o "Dir::Cache::Archives=${work}/archives"
        -o "APT::Sandbox::User=root")

    message(STATUS "Fetching JUCE: Debian source package juce ${TOLVAR_JUCE_VERSION} from ${uri} ${TOLVAR_JUCE_SUITE}")
    execute_process(COMMAND apt-get ${apt_options} -qq update
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "apt-get update for the juce source package failed (${rc})")
    endif()
    execute_process(COMMAND apt-get ${apt_options} -qq source --download-only "juce=${TOLVAR_JUCE_VERSION}"
        WORKING_DIRECTORY "${work}/src" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "apt-get source juce=${TOLVAR_JUCE_VERSION} failed (${rc})")
    endif()
    file(GLOB dsc "${work}/src/juce_*.dsc")
    execute_process(COMMAND dpkg-source -x "${dsc}" "${work}/tree"
        WORKING_DIRECTORY "${work}/src" RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${work}/tree/CMakeLists.txt")
        message(FATAL_ERROR "dpkg-source -x ${dsc} failed (${rc})")
    endif()
    file(RENAME "${work}/tree" "${dest}")
    file(REMOVE_RECURSE "${work}")
endfunction()

# Applies the mends to the fetched tree, or takes them back and applies them
# again when they changed since; the copies in .tolvar-patches/ say what the
# tree carries.
function(_tolvar_patch_fetched_juce dir patches)
    set(applied_dir "${dir}/.tolvar-patches")
    set(applied "")
    if(EXISTS "${applied_dir}")
        file(GLOB applied "${applied_dir}/*.patch")
        list(SORT applied)
    endif()

    set(same TRUE)
    list(LENGTH applied applied_count)
    list(LENGTH patches wanted_count)
    if(NOT applied_count EQUAL wanted_count)
        set(same FALSE)
    else()
        foreach(old new IN ZIP_LISTS applied patches)
            get_filename_component(old_name "${old}" NAME)
            get_filename_component(new_name "${new}" NAME)
            file(SHA256 "${old}" old_hash)
            file(SHA256 "${new}" new_hash)
            if(NOT old_name STREQUAL new_name OR NOT old_hash STREQUAL new_hash)
                set(same FALSE)
            endif()
        endforeach()
    endif()
    if(same)
        return()
    endif()

    list(REVERSE applied)
    foreach(patch IN LISTS applied)
        execute_process(COMMAND patch -d "${dir}" -p1 -R -s -f --no-backup-if-mismatch -i "${patch}"
            RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "Could not take ${patch} back out of ${dir}: remove ${dir} to fetch it again")
        endif()
        file(REMOVE "${patch}")
    endforeach()

    file(MAKE_DIRECTORY "${applied_dir}")
    foreach(patch IN LISTS patches)
        message(STATUS "Patching JUCE: ${patch}")
        execute_process(COMMAND patch -d "${dir}" -p1 -N -s -f --no-backup-if-mismatch -i "${patch}"
            RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "${patch} does not apply to ${dir}: remove ${dir} to fetch it again")
        endif()
        file(COPY "${patch}" DESTINATION "${applied_dir}")
    endforeach()
endfunction()

file(GLOB _tolvar_juce_patches CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/juce-patches/*.patch")
list(SORT _tolvar_juce_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tolvar_juce_patches})

if(TOLVAR_JUCE_DIR)
    set(_tolvar_juce_dir "${TOLVAR_JUCE_DIR}")
else()
    set(_tolvar_juce_dir "${CMAKE_SOURCE_DIR}/.deps/juce")
    if(NOT EXISTS "${_tolvar_juce_dir}/CMakeLists.txt")
        _tolvar_fetch_juce("${_tolvar_juce_dir}")
    endif()
endif()

if(NOT EXISTS "${_tolvar_juce_dir}/modules/juce_gui_extra/juce_gui_extra.h")
    message(FATAL_ERROR "No JUCE tree at ${_tolvar_juce_dir}")
endif()

if(TOLVAR_JUCE_DIR)
    # A mend that comes out again in reverse is one the tree already carries. They
    # come out of a copy of the files they touch, last first, since a later mend
    # may stand on an earlier one's lines in the same file.
    set(_tolvar_check_dir "${CMAKE_BINARY_DIR}/juce-patch-check")
    file(REMOVE_RECURSE "${_tolvar_check_dir}")
    foreach(patch IN LISTS _tolvar_juce_patches)
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t\r ]+).*" "\\1" target "${target}")
            if(EXISTS "${_tolvar_juce_dir}/${target}" AND NOT EXISTS "${_tolvar_check_dir}/${target}")
                get_filename_component(folder "${_tolvar_check_dir}/${target}" DIRECTORY)
                file(COPY "${_tolvar_juce_dir}/${target}" DESTINATION "${folder}")
            endif()
        endforeach()
    endforeach()
    set(_tolvar_last_first ${_tolvar_juce_patches})
    list(REVERSE _tolvar_last_first)
    foreach(patch IN LISTS _tolvar_last_first)
        execute_process(COMMAND patch -d "${_tolvar_check_dir}" -p1 -R -s -f --no-backup-if-mismatch -i "${patch}"
            RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "The JUCE tree at ${_tolvar_juce_dir} lacks the mend ${patch}. "
                "The build does not go ahead without it; apply it to a copy of the tree with\n"
                "  patch -d COPY -p1 -i ${patch}\n"
                "and configure with -DTOLVAR_JUCE_DIR=COPY, or leave TOLVAR_JUCE_DIR empty.")
        endif()
    endforeach()
else()
    _tolvar_patch_fetched_juce("${_tolvar_juce_dir}" "${_tolvar_juce_patches}")
endif()

add_subdirectory("${_tolvar_juce_dir}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
