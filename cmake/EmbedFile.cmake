# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DFUNCTION=NAME -P EmbedFile.cmake: writes a C++ source
# whose function kova::NAME() returns FILE's bytes.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
  "// Made from ${name} by cmake/EmbedFile.cmake.\n"
  "#include <cstdint>\n#include <span>\n\n"
  "namespace kova {\n\n"
  "std::span<const uint8_t> ${FUNCTION}() {\n"
  "  static const uint8_t kBytes[] = {\n    ${bytes}\n  };\n"
  "  return kBytes;\n}\n\n"
  "}  // namespace kova\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
