# The sign-on peer: a small program that plays the viewer's side of the
# sign-on handshake, built beside the widget tests, which start it as a
# second process.
add_executable(qm_signon_peer ${CMAKE_CURRENT_LIST_DIR}/SignOnPeer.cpp)
target_link_libraries(qm_signon_peer PRIVATE qm_support_qt)
qm_use_qt_pch(qm_signon_peer)
add_dependencies(qm_support_qt_tests qm_signon_peer)
