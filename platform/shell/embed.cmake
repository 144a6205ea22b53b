# Turns a text file into a C++ source defining `std::string_view NAME()`.
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT} "#include <string_view>\nnamespace ${NAMESPACE} {\nstatic const char data[] = {${bytes} 0};\nstd::string_view ${NAME}() { return {data, sizeof data - 1}; }\n}\n")
