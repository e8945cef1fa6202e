# Warnings and sanitizers for the project's own targets.
function(nimbara_target_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
        -Wno-unused-parameter -Werror)
    if(NIMBARA_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
            -fno-sanitize-recover=all
            # GCC 12 reports false maybe-uninitialized warnings in instrumented standard headers.
            -Wno-maybe-uninitialized)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()
