# The site link opens "http://" followed by this value, so it must be a bare host name: anything
# else (a scheme, a port, a path, a space) could make the link open some other address.
function(clipwarden_check_site_host host)
    string(LENGTH "${host}" length)
    set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
    if(NOT host MATCHES "^${label}(\\.${label})*$" OR length GREATER 253)
        message(FATAL_ERROR "CLIPWARDEN_SITE_HOST must be a bare host name such as lorvin.example.com "
                            "(letters, digits, hyphens and dots; no scheme, port, path or spaces), "
                            "not \"${host}\".")
    endif()
endfunction()
