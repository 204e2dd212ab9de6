// Linked with every object of every library of the program (see CMakeLists.txt), so that a symbol
// defined twice fails the build at once instead of when a caller first pulls both definitions in.
int main() { return 0; }
