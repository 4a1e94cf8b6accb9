// Carries the precompiled headers the tests share (tests/CMakeLists.txt).
