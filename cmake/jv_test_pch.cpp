// Carrier of the tests' shared precompiled header (cmake/JvBuild.cmake); it runs nothing.
int main() { return 0; }
