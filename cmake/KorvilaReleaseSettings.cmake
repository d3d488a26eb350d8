# The build settings a release for users must carry. A development build may point at the
# loopback service and placeholder contacts; a release (CMAKE_BUILD_TYPE Release or MinSizeRel,
# or KORVILA_RELEASE=ON) refuses to configure unless the default server is an https address of a
# real host and the support contacts and website are real.
#
# In a project: include(KorvilaReleaseSettings) then korvila_check_release_settings().
# As a script (what the tests run):
#   cmake -DKORVILA_DEFAULT_SERVER=... -DKORVILA_SUPPORT_WHATSAPP=... -DKORVILA_SUPPORT_EMAIL=...
#         -DKORVILA_WEBSITE=... -P cmake/KorvilaReleaseSettings.cmake

# Hosts that name no real, public service: loopback, private use and the reserved example and
# test names.
function(_korvila_placeholder_host host out)
    string(TOLOWER "${host}" host)
    set(placeholder FALSE)
    if(host STREQUAL "" OR host STREQUAL "localhost" OR host MATCHES "\\.localhost$"
       OR host MATCHES "^127\\." OR host STREQUAL "[::1]" OR host MATCHES "^0\\.0\\.0\\.0$"
       OR host MATCHES "^10\\." OR host MATCHES "^192\\.168\\." OR host MATCHES "^172\\.(1[6-9]|2[0-9]|3[01])\\."
       OR host MATCHES "(^|\\.)example(\\.(com|net|org))?$" OR host MATCHES "\\.(test|invalid|local|internal)$")
        set(placeholder TRUE)
    endif()
    set(${out} ${placeholder} PARENT_SCOPE)
endfunction()

# The host of an http(s) address ("" when it is not one).
function(_korvila_url_host url out)
    set(host "")
    if(url MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://([^/?#]*)")
        set(authority "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "^.*@" "" authority "${authority}")
        if(authority MATCHES "^(\\[[^]]*\\])")
            set(host "${CMAKE_MATCH_1}")
        else()
            string(REGEX REPLACE ":[0-9]*$" "" host "${authority}")
        endif()
    endif()
    set(${out} "${host}" PARENT_SCOPE)
endfunction()

function(korvila_check_release_settings)
    set(problems "")
    # The account service: https to a real host.
    string(STRIP "${KORVILA_DEFAULT_SERVER}" server)
    _korvila_url_host("${server}" server_host)
    _korvila_placeholder_host("${server_host}" server_placeholder)
    if(NOT server MATCHES "^[Hh][Tt][Tt][Pp][Ss]://")
        list(APPEND problems "KORVILA_DEFAULT_SERVER must be an https address (is \"${server}\")")
    elseif(server_placeholder)
        list(APPEND problems "KORVILA_DEFAULT_SERVER must name the real account service (is \"${server}\")")
    endif()
    # WhatsApp: international digits, not the placeholder number.
    string(LENGTH "${KORVILA_SUPPORT_WHATSAPP}" digits)
    if(NOT KORVILA_SUPPORT_WHATSAPP MATCHES "^[1-9][0-9]+$" OR digits LESS 8 OR digits GREATER 15
       OR KORVILA_SUPPORT_WHATSAPP MATCHES "^628110+$" OR KORVILA_SUPPORT_WHATSAPP MATCHES "0000000$")
        list(APPEND problems "KORVILA_SUPPORT_WHATSAPP must be the real support number (is \"${KORVILA_SUPPORT_WHATSAPP}\")")
    endif()
    # E-mail: a mailbox at a real domain.
    if(NOT KORVILA_SUPPORT_EMAIL MATCHES "^[^@ ]+@([^@ ]+\\.[^@ ]+)$")
        list(APPEND problems "KORVILA_SUPPORT_EMAIL must be an e-mail address (is \"${KORVILA_SUPPORT_EMAIL}\")")
    else()
        _korvila_placeholder_host("${CMAKE_MATCH_1}" email_placeholder)
        if(email_placeholder)
            list(APPEND problems "KORVILA_SUPPORT_EMAIL must be the real support address (is \"${KORVILA_SUPPORT_EMAIL}\")")
        endif()
    endif()
    # Website: https to a real host.
    _korvila_url_host("${KORVILA_WEBSITE}" website_host)
    _korvila_placeholder_host("${website_host}" website_placeholder)
    if(NOT KORVILA_WEBSITE MATCHES "^[Hh][Tt][Tt][Pp][Ss]://" OR website_placeholder)
        list(APPEND problems "KORVILA_WEBSITE must be the real https website (is \"${KORVILA_WEBSITE}\")")
    endif()
    if(problems)
        list(JOIN problems "\n  " text)
        message(FATAL_ERROR "A release build needs real build settings:\n  ${text}\n"
                            "Set them with -D...=... (a development build uses CMAKE_BUILD_TYPE RelWithDebInfo or Debug).")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    korvila_check_release_settings()
    message(STATUS "Release build settings accepted.")
endif()
