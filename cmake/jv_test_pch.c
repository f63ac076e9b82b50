/* C half of the tests' precompiled-header carrier (cmake/JvBuild.cmake). */
int jv_test_pch_c(void) { return 0; }
