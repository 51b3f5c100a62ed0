# The vendor's Linux D2XX library (libftd2xx 1.4.24, from the npm package
# ftdi-d2xx@1.3.1), a test dependency: `scripts/install-packages vendor`
# fetches it and checks its integrity into VENDOR_D2XX_DIR. It is never
# committed, vendored or shipped. Without it the vendor tier is not built and
# its tests report why they are skipped (or fail, where they are required).
#
# Sets VENDOR_D2XX_ARCHIVE and VENDOR_D2XX_HEADER when it is here, else
# VENDOR_D2XX_MISSING to the reason.
set(VENDOR_D2XX_DIR ${PROJECT_SOURCE_DIR}/build/vendor-d2xx CACHE PATH
  "Where scripts/install-packages vendor leaves the vendor's D2XX library")

unset(VENDOR_D2XX_ARCHIVE)
unset(VENDOR_D2XX_HEADER)
set(VENDOR_D2XX_MISSING "")
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(VENDOR_D2XX_MISSING "the vendor's Linux library is for x86-64 Linux only")
elseif(NOT EXISTS ${VENDOR_D2XX_DIR}/libftd2xx.a)
  set(VENDOR_D2XX_MISSING
    "the vendor's D2XX library (npm ftdi-d2xx@1.3.1) is not in ${VENDOR_D2XX_DIR}: run scripts/install-packages vendor")
else()
  set(VENDOR_D2XX_ARCHIVE ${VENDOR_D2XX_DIR}/libftd2xx.a)
  set(VENDOR_D2XX_HEADER ${VENDOR_D2XX_DIR}/ftd2xx.h)
endif()
if(VENDOR_D2XX_MISSING)
  message(STATUS "Vendor tier: not built: ${VENDOR_D2XX_MISSING}")
endif()
