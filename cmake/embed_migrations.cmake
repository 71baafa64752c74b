# Writes OUT: a C++ source holding every db/migrations/NNNN_name.sql in file
# name order, so workorder-admin carries its migrations with it.
#   cmake -DDIR=<migrations folder> -DOUT=<file.cpp> -P embed_migrations.cmake
file(GLOB files "${DIR}/[0-9][0-9][0-9][0-9]_*.sql")
list(SORT files)
set(body "// Generated from db/migrations by cmake/embed_migrations.cmake; do not edit.\n")
string(APPEND body "#include \"repository/migrations.hpp\"\n\nnamespace repository {\n\n")
string(APPEND body "const std::vector<Migration>& Migrations() {\n    static const std::vector<Migration> all{\n")
foreach(f ${files})
  get_filename_component(name "${f}" NAME_WE)
  string(SUBSTRING "${name}" 0 4 number)
  string(REGEX REPLACE "^0+([0-9])" "\\1" number "${number}")
  file(READ "${f}" sql)
  string(APPEND body "        {${number}, \"${name}\", R\"migration(${sql})migration\"},\n")
endforeach()
string(APPEND body "    };\n    return all;\n}\n\n}  // namespace repository\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
