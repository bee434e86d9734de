# The viewer in a real window under a private Xvfb server (only where the
# viewer is built).
if(THERMAL_HAVE_VIEWER)
  add_test(NAME viewer_screenshot
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/viewer_screenshot.sh
                   $<TARGET_FILE:thermal_view> $<TARGET_FILE:thermal_solver>
                   ${CMAKE_CURRENT_SOURCE_DIR}/meshes)
  set_tests_properties(viewer_screenshot PROPERTIES TIMEOUT 120)
endif()
