#include "src/entry/shell_main.hpp"

int main(int argc, char** argv) { tovek::app::shell_main(argc, argv); }
