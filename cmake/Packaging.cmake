# The Debian package, made by CPack from the install rules (scripts/package.sh runs it). The
# libraries it depends on are read off the binaries by dpkg-shlibdeps, not listed by hand.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tellane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR NORL)
set(CPACK_PACKAGE_CONTACT "NORL <support@norl.audio>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

# Debian's own file name: name_version_architecture.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://norl.audio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2, lv2-host")
set(CPACK_DEBIAN_PACKAGE_PROVIDES lv2-plugin)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "reverb and short-delay effect, as LV2 and VST3 plug-ins and an application
Tellane is a digital reverb and short-delay effect for musicians and engineers:
mono in, stereo out, with five programs (HALL and PLATE reverbs, SLAP delays,
a SYMPHONY chorus and a DOUBLE detuner), nineteen automatable parameters,
eighteen factory presets and a dry/wet mix, played from a front panel with
seven-segment and dot-matrix displays and a peak-hold meter.
.
This package holds the LV2 and VST3 plug-ins, the standalone application for
ALSA and JACK, and tellane-render, which runs the effect over audio files from
the command line and draws decay pictures of its settings.")

include(CPack)
