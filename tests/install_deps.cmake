# scripts/install-deps.sh against a fake apt-get: it never installs a
# package whose install would remove one, and does nothing when all is there.
add_test(NAME install_deps_guard
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/install_deps_test.sh ${PROJECT_SOURCE_DIR}/scripts/install-deps.sh)
set_tests_properties(install_deps_guard PROPERTIES TIMEOUT 60)
