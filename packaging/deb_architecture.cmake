# zelk_deb_architecture(PROCESSOR OUT): the Debian architecture of code built for PROCESSOR
# (CMAKE_SYSTEM_PROCESSOR: the target's, also in a cross build), or "" when there is none known.
function(zelk_deb_architecture processor out)
  set(architectures "x86_64=amd64" "AMD64=amd64" "amd64=amd64" "aarch64=arm64" "arm64=arm64"
      "armv7l=armhf" "armv7-a=armhf" "i386=i386" "i486=i386" "i586=i386" "i686=i386"
      "riscv64=riscv64" "ppc64le=ppc64el" "s390x=s390x")
  set(result "")
  foreach(pair ${architectures})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 known)
    if(processor STREQUAL known)
      list(GET pair 1 result)
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()
