# Installs axe-core, the accessibility checker that a11y_test.py loads into
# the browser (never into the page), from package-lock.json into DIR with
# npm ci; a copy of the lock beside it says that install is current, so
# later runs cost nothing. Without npm or the registry it says so and the
# test skips.
# Usage: cmake -DSOURCE=tests/web -DDIR=... -P axe_install.cmake
file(MAKE_DIRECTORY "${DIR}")
file(READ "${SOURCE}/package-lock.json" wanted)
set(had "")
if(EXISTS "${DIR}/installed-lock.json" AND EXISTS "${DIR}/node_modules/axe-core/axe.min.js")
  file(READ "${DIR}/installed-lock.json" had)
endif()
if(had STREQUAL wanted)
  return()
endif()
file(REMOVE "${DIR}/installed-lock.json")
file(COPY "${SOURCE}/package.json" "${SOURCE}/package-lock.json" DESTINATION "${DIR}")
find_program(NPM npm PATHS /usr/bin)
if(NOT NPM)
  message(WARNING "no npm: axe-core is not installed, the accessibility test skips")
  return()
endif()
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --ignore-scripts
                WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE failed TIMEOUT 300)
if(failed)
  message(WARNING "npm ci in ${DIR} failed (${failed}): the accessibility test skips")
  return()
endif()
file(WRITE "${DIR}/installed-lock.json" "${wanted}")
