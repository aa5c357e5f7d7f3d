# Turns the committed level text into a C++ source holding it as one raw string literal.
# Run by the build: cmake -DIN=levels.txt -DOUT=levels_text.cpp -P embed_levels.cmake
file(READ "${IN}" text)
string(FIND "${text}" ")vavuzizov\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw-string delimiter")
endif()
file(WRITE "${OUT}.part"
  "// Made by the build from core/vavuzizov/levels.txt; do not edit.\n"
  "#include \"core/vavuzizov/level.hpp\"\n\n"
  "namespace core::vavuzizov {\n\n"
  "std::string_view builtin_level_text() {\n"
  "    static constexpr char text[] = R\"vavuzizov(${text})vavuzizov\";\n"
  "    return {text, sizeof text - 1};\n"
  "}\n\n"
  "} // namespace core::vavuzizov\n")
file(RENAME "${OUT}.part" "${OUT}")
